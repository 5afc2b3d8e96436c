// Fuzzes the automation driver's script language: the input is a script, run line by line on
// a headless world over a small fixture (fuzz/content/script). Bad lines must be refused with
// a message; a crash, a sanitizer report or an uncaught exception is a bug.
//
// The driver does what a script asks, and "wait 1e9" honestly asks for 1.7 years of frames.
// So that every input ends quickly, the harness gives each input a budget of frames and skips
// lines that would go past it; it mirrors the driver's own reading of those counts.
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

constexpr long kFrameBudget = 240;  // per input: 4 s of game time
constexpr int kMaxLines = 200;

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Frames a line may advance, as the driver reads it; 0 when it names no count (or one the
// driver refuses anyway).
long FramesAsked(const std::string& raw) {
    std::string line = Trim(raw);
    std::size_t sp = line.find_first_of(" \t");
    std::string command = line.substr(0, sp);
    if (command == "tap") return 2;
    if (command != "wait" && command != "frames" && command != "until") return 0;
    if (sp == std::string::npos) return 0;
    std::string number =
        command == "until" ? line.substr(line.find_last_of(" \t") + 1) : Trim(line.substr(sp + 1));
    char* end = nullptr;
    double v = std::strtod(number.c_str(), &end);
    if (number.empty() || *end || !std::isfinite(v) || v <= 0) return 0;
    double frames = command == "frames" ? v : std::ceil(v * 60.0);
    return frames > 1e12 ? static_cast<long>(1e12) : static_cast<long>(frames) + 1;
}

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
        long budget = kFrameBudget;
        int number = 0;
        for (std::string line; std::getline(script, line) && number < kMaxLines;) {
            ++number;
            long asked = FramesAsked(line);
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
