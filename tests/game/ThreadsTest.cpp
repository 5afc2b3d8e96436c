// A battle gives the same hash whatever the physics step's thread count: the whole roster
// (blades, spears that stick, bombs, spells) on each side, one to eight threads.
#include <gtest/gtest.h>

#include <memory>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Workers.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"

using namespace engine;

namespace {

// One unit of each roster index from 0 to 13 a side, spread evenly from x = -10.4 to 10.4. Red is
// listed in reverse with x negated, so unit 13 is red's first entry and stands at 10.4, opposite
// blue's unit 13. The alternating rows differ in parity, which puts each such pair 10 m apart in
// z.
app::BattleSetup WholeRoster() {
    app::BattleSetup s;
    s.seed = 11;
    s.maxSeconds = 8;
    for (int i = 0; i < 14; ++i) {
        const float x = -10.4f + 1.6f * static_cast<float>(i);
        s.blue.push_back({i, "", x, -4.5f - static_cast<float>(i % 2), "blue"});
        s.red.push_back({13 - i, "", -x, 4.5f + static_cast<float>(i % 2), "red"});
    }
    return s;
}

class Threads : public ::testing::Test {
protected:
    // Small as the battle is, its step goes through the workers.
    void SetUp() override {
        Audio::Install(MakeNullAudioBackend());
        // The limits are lowered so that even small amounts of work are split; otherwise the
        // thread count might make no difference to compare.
        ParallelStep::minIslandRows = 0;
        ParallelStep::jointsPerBlock = 32;
        ParallelStep::minPairs = 1;
        ParallelStep::pairsPerChunk = 16;
    }
    void TearDown() override {
        // These settings are static and would leak into later tests of the same process.
        Workers::SetThreads(0);
        ParallelStep::minIslandRows = rows_;
        ParallelStep::jointsPerBlock = block_;
        ParallelStep::minPairs = pairs_;
        ParallelStep::pairsPerChunk = perChunk_;
    }

    static app::BattleResult Play(int threads) {
        // Set before the world is made, so the whole run uses this count.
        Workers::SetThreads(threads);
        auto w = support::StartedGame(11);
        return support::PlayOrFail(*w, WholeRoster());
    }

    support::MemoryPrefs prefs_;
    // Initialised when the fixture is constructed, before SetUp overwrites the settings, so they
    // hold the values to restore.
    const int rows_ = ParallelStep::minIslandRows, block_ = ParallelStep::jointsPerBlock;
    const int pairs_ = ParallelStep::minPairs, perChunk_ = ParallelStep::pairsPerChunk;
};

TEST_F(Threads, EveryThreadCountGivesTheSameBattle) {
    const app::BattleResult one = Play(1);
    // Guards against equal hashes of battles in which units were missing.
    ASSERT_EQ(one.blue.units, 14);
    ASSERT_EQ(one.red.units, 14);
    for (int threads : {2, 4, 8}) {
        const app::BattleResult many = Play(threads);
        EXPECT_EQ(many.hash, one.hash) << threads << " threads";
        EXPECT_EQ(many.blue.survivors, one.blue.survivors) << threads << " threads";
        EXPECT_EQ(many.red.survivors, one.red.survivors) << threads << " threads";
    }
}

}  // namespace
