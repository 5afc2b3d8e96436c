// Many sandbox rounds in one run: place, fight a little, decide the round, continue. The
// process must not grow while it plays them (no leaked units, bodies, tweens or routines).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "tests/support/Battle.h"

using namespace engine;

namespace {

#ifdef RAGTAG_SANITIZED
// AddressSanitizer holds freed memory back in its quarantine (256 MB), so the resident size
// grows with every allocation until that fills: there the rounds run for the sanitizers' sake,
// leak checking at exit covers what is never freed, and the size is only printed.
constexpr int kRounds = 12;
constexpr bool kResidentSizeMeans = false;
#else
constexpr int kRounds = 200;
constexpr bool kResidentSizeMeans = true;
#endif

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// One round: two units a side, a second of fighting, the red side struck down, continue.
const char* const kRound =
    "click UnitButton1\n"
    "tapworld -3 -6\n"
    "tapworld 3 6\n"
    "click UnitButton3\n"
    "tapworld 3 -6\n"
    "tapworld -3 6\n"
    "click StartButton\n"
    "wait 1\n"
    "set BattleSystem.Team2Stats[0].health 0\n"
    "call BattleSystem.Team2Stats[0].CheckDeath\n"
    "set BattleSystem.Team2Stats[1].health 0\n"
    "call BattleSystem.Team2Stats[1].CheckDeath\n"
    "until BattleSystem.IsRoundFinished true 5\n"
    "expect text:ResultText Blue Wins\n"
    "wait 1\n"
    "click ButtonContinue\n"
    "frames 2\n"
    "expect BattleSystem.isPlacing true\n"
    "expect count:Movement 0\n";

TEST(Soak, SandboxRoundsDoNotGrowTheProcess) {
    support::MemoryPrefs prefs;
    Audio::Install(MakeNullAudioBackend());
    {
        World w({support::GameContent(), 5});
        w.LoadSceneNow(0);
        std::ostringstream out, err;
        driver::ScriptDriver d(w, "soak", out, err);
        auto run = [&](const char* text) {
            std::istringstream script(text);
            return d.Run(script);
        };
        ASSERT_EQ(
            run("set Database.IsSandbox true\ncall Database.ChangeScene 1\nframes 2\nwait 1.1\n"),
            0)
            << err.str();
        // The first rounds fill caches and pools that later rounds reuse.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(run(kRound), 0) << "warm-up round " << i << ": " << err.str();
        const long start = ResidentKilobytes();
        for (int i = 0; i < kRounds; ++i)
            ASSERT_EQ(run(kRound), 0) << "round " << i << ": " << err.str();
        const long end = ResidentKilobytes();
        RecordProperty("rss_start_kb", static_cast<int>(start));
        RecordProperty("rss_end_kb", static_cast<int>(end));
        std::printf("soak: %d rounds, resident %ld kB -> %ld kB\n", kRounds, start, end);
        if (kResidentSizeMeans) {
            EXPECT_LT(end, start + start / 20)
                << "grew from " << start << " kB to " << end << " kB";
        }
    }
}

}  // namespace
