// Fuzzes the automation driver's script language: the input is a script, run line by line on
// a headless world over a small fixture (fuzz/content/script). Bad lines must be refused with
// a message; a crash, a sanitizer report or an uncaught exception is a bug.
//
// The driver does what a script asks, and "wait 1e9" honestly asks for 1.7 years of frames.
// So that every input ends quickly, the harness gives each input a budget of frames and skips
// lines that would go past it, reading their counts with the driver's own reading. A count the
// driver refuses (one too big for a frame count) runs no frame, so that line runs: its reading
// is what the sanitizers are to see.
#include <cstdint>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Application.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"

namespace {

constexpr std::int64_t kFrameBudget = 240;  // per input: 4 s of game time
constexpr int kMaxLines = 200;

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Audio::Install(engine::MakeNullAudioBackend());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullBuffer sink;
    std::ostream out(&sink), err(&sink);
    engine::Prefs::Install(std::make_unique<engine::PreferenceStore>());
    engine::Application::ResetQuit();
    {
        engine::World world({RAGTAG_FUZZ_SCRIPT_CONTENT, 1});
        world.LoadSceneNow(0);
        driver::ScriptDriver driver(world, "fuzz.script", out, err);
        std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
        std::int64_t budget = kFrameBudget;
        int number = 0;
        for (std::string line; std::getline(script, line) && number < kMaxLines;) {
            ++number;
            std::int64_t asked = driver::ScriptDriver::FramesAsked(line).value_or(0);
            if (asked > budget) continue;
            budget -= asked;
            driver.RunLine(line, number);  // a refused line is fine; the script goes on
            if (engine::Application::isQuitting()) break;
        }
    }
    engine::Prefs::Install(nullptr);
    engine::Application::ResetQuit();
    return 0;
}
