// The same seed and armies give the same battle, bit for bit: in a fresh game, again in
// another fresh game, and in a game that has already played in another scene.
#include <gtest/gtest.h>

#include <memory>

#include "app/BattleCommand.h"
#include "app/driver/UiActions.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"

using namespace engine;

namespace {

using support::kFrame;

// Every unit of the roster on each side, the sides mirrored.
app::BattleSetup Mixed(std::uint64_t seed) {
    app::BattleSetup s;
    s.seed = seed;
    s.maxSeconds = 20;
    for (int i = 0; i < 10; ++i) {
        const float x = -9.0f + 2.0f * static_cast<float>(i);
        s.blue.push_back({i % 5, "", x, -5.5f - static_cast<float>(i % 2), "blue"});
        s.red.push_back({(i + 2) % 5, "", -x, 5.5f + static_cast<float>(i % 2), "red"});
    }
    return s;
}

class Determinism : public ::testing::Test {
protected:
    void SetUp() override { Audio::Install(MakeNullAudioBackend()); }

    // A game started as the binary starts it: the menu, one frame.
    static std::unique_ptr<World> Game(std::uint64_t seed) { return support::StartedGame(seed); }
    static app::BattleResult Play(World& w, const app::BattleSetup& s) {
        return support::PlayOrFail(w, s);
    }

    support::MemoryPrefs prefs_;
};

TEST_F(Determinism, SameSeedAndArmiesGiveTheSameEndState) {
    const app::BattleSetup setup = Mixed(7);
    const app::BattleResult first = Play(*Game(7), setup);
    ASSERT_GT(first.blue.units, 0);
    EXPECT_LT(first.blue.survivors + first.red.survivors, 20) << "nobody fought";
    const app::BattleResult second = Play(*Game(7), setup);
    EXPECT_EQ(second.hash, first.hash);
    EXPECT_EQ(second.simulatedSeconds, first.simulatedSeconds);

    // A game that has played elsewhere first: another scene, other units, a fight begun, the
    // world's random numbers drawn on; then the same battle.
    std::unique_ptr<World> used = Game(99);
    app::BattleSetup other = Mixed(3);
    other.scene = 2;
    other.maxSeconds = 4;
    other.blue.resize(4);
    other.red.resize(6);
    Play(*used, other);
    const app::BattleResult third = Play(*used, setup);
    EXPECT_EQ(third.hash, first.hash);
    EXPECT_EQ(third.winner, first.winner);
    EXPECT_EQ(third.simulatedSeconds, first.simulatedSeconds);
}

TEST_F(Determinism, HashFollowsTheEndState) {
    // One unit a metre to the side is another battle, and a hash that says so.
    app::BattleSetup moved = Mixed(7);
    moved.blue[0].x += 1;
    EXPECT_NE(Play(*Game(7), moved).hash, Play(*Game(7), Mixed(7)).hash);
}

}  // namespace
