// The battle at every time scale is the same battle: the same frames and physics steps, so
// the same end state and hash as at 1, with pauses too; only the shown frames it takes change.
#include <gtest/gtest.h>

#include <memory>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "game/battle/TimeControls.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"

using namespace engine;

namespace {

// A small mixed fight that is decided well within its time.
app::BattleSetup Fight() {
    app::BattleSetup s;
    s.seed = 11;
    s.maxSeconds = 60;
    for (int i = 0; i < 4; ++i) {
        const float x = -3.0f + 2.0f * static_cast<float>(i);
        s.blue.push_back({i % 3, "", x, -5.5f, "blue"});
        s.red.push_back({(i + 1) % 3, "", -x, 5.5f, "red"});
    }
    return s;
}

class TimeScale : public ::testing::Test {
protected:
    void SetUp() override { Audio::Install(MakeNullAudioBackend()); }
    void TearDown() override { Audio::Install(nullptr); }

    app::BattleResult Play(const app::BattleSetup& s) {
        return support::PlayOrFail(*support::StartedGame(s.seed), s);
    }
    support::MemoryPrefs prefs_;
};

TEST_F(TimeScale, EveryScaleAndPausesEndTheBattleAsAtOne) {
    const app::BattleResult normal = Play(Fight());
    ASSERT_NE(normal.winner, "none") << "the fight must be decided for the end state to compare";
    EXPECT_EQ(normal.shownFrames, std::lround(normal.simulatedSeconds * 60));

    struct Case {
        float scale;
        bool pauses;
    };
    for (const Case c : {Case{0.1f, false}, Case{0.5f, false}, Case{2, false}, Case{4, false},
                         Case{0.3f, true}, Case{4, true}}) {
        app::BattleSetup s = Fight();
        s.timeScale = c.scale;
        if (c.pauses) {
            // Paused for 7 shown frames out of every 50, the first from the 13th.
            s.onShownFrame = [](World& w, long frame) {
                if (frame % 50 == 13 || frame % 50 == 20)
                    w.FindObjectOfType<game::TimeControls>()->Pause();
            };
        }
        const app::BattleResult r = Play(s);
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.pauses ? " with pauses" : ""));
        EXPECT_EQ(r.hash, normal.hash);
        EXPECT_EQ(r.winner, normal.winner);
        EXPECT_EQ(r.simulatedSeconds, normal.simulatedSeconds);
        // The fight took the shown frames its scale asks for (and the paused ones on top).
        const double expected = normal.simulatedSeconds * 60 / c.scale;
        if (!c.pauses) {
            EXPECT_NEAR(static_cast<double>(r.shownFrames), expected,
                        c.scale < 1 ? 1 / c.scale : 1);
        } else {
            EXPECT_GT(static_cast<double>(r.shownFrames), expected * 1.1);
        }
    }
}

}  // namespace
