// A session keeps the DPI it was played at: the UI is laid out by it, so a recorded tap lands
// on the same card in the replay whatever the replaying machine's DPI. Files from before it
// was kept still play, at a desktop's DPI.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Replay.h"
#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/Layout.h"
#include "tests/support/Battle.h"

using namespace engine;

namespace {

class SessionDpi : public ::testing::Test {
protected:
    void SetUp() override { Audio::Install(MakeNullAudioBackend()); }
    void TearDown() override {
        Screen::SetSize(1920, 1080);
        Screen::SetDpi(96);
        Audio::Install(nullptr);
        std::remove(path_.c_str());
        std::remove(old_.c_str());
    }
    int Replay(const std::string& file) {
        return app::ReplayMain(file, std::nullopt, [](const std::optional<std::string>&) {
            return support::GameContent();
        });
    }
    std::string path_ = ::testing::TempDir() + "session-dpi.json";
    std::string old_ = ::testing::TempDir() + "session-dpi-old.json";
};

TEST_F(SessionDpi, ReplaysAtTheRecordedDpi) {
    // A phone upright: its DPI raises the portrait layout, so the cards stand elsewhere on
    // the screen than at a desktop's.
    Screen::SetSize(1080, 2400);
    Screen::SetDpi(420);
    {
        support::MemoryPrefs prefs;
        World world({support::GameContent(), 5});
        world.LoadSceneNow(0);
        std::ostringstream out, err;
        driver::ScriptDriver d(world, "session", out, err);
        app::SessionRecorder recorder(world, path_, 5, support::GameContent());
        recorder.Listen(d);
        for (const char* line : {"frames 2", "set Database.continueLevel 0",
                                 "call Database.ChangeScene 1", "frames 2", "wait 1.1"})
            ASSERT_EQ(d.RunLine(line, 1), driver::kScriptOk) << line << err.str();
        // A tap on the Titan's card by where it is on the screen, then one on the ground.
        Entity* card = world.FindEntity("UnitButton3");
        ASSERT_TRUE(card);
        const Vec2 at = UI::RectOf(*card).center();
        const std::string tap = "tap " + std::to_string(at.x) + " " + std::to_string(at.y);
        ASSERT_EQ(d.RunLine(tap, 2), driver::kScriptOk) << err.str();
        ASSERT_EQ(d.RunLine("tapworld 0 -8", 3), driver::kScriptOk) << err.str();
        ASSERT_EQ(d.RunLine("frames 10", 4), driver::kScriptOk);
        ASSERT_EQ(d.RunLine("expect BattleSystem.Team1Stats[0].price 500", 5), driver::kScriptOk)
            << out.str() << err.str();
        std::string why;
        ASSERT_TRUE(recorder.Finish(&why)) << why;
    }
    // Played back where the display is a desktop's: the recorded DPI lays the cards out.
    Screen::SetDpi(96);
    EXPECT_EQ(Replay(path_), 0);

    // Without its DPI (as files were written before), the file still reads, and plays at a
    // desktop's: the tap finds another card, and the replay says it went another way.
    std::ifstream in(path_);
    nlohmann::json doc = nlohmann::json::parse(in);
    ASSERT_TRUE(doc.contains("dpi"));
    EXPECT_EQ(doc["dpi"].get<float>(), 420);
    doc.erase("dpi");
    std::ofstream(old_) << doc.dump();
    Screen::SetDpi(420);
    EXPECT_EQ(Replay(old_), 1);

    doc["dpi"] = "high";
    std::ofstream(old_) << doc.dump();
    EXPECT_EQ(Replay(old_), 2);
}

}  // namespace
