// ragtag: the game. Headless (--headless --script FILE) it is the automation driver.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Application.h"
#include "engine/core/Content.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"

namespace fs = std::filesystem;

namespace {

const char* const kUsage =
    "usage: ragtag [options]\n"
    "  --headless            no window and no sound device (needs --script)\n"
    "  --script FILE|-       run an automation script (one command a line; - reads stdin)\n"
    "  --seed N              seed of the game's random numbers (default 0 headless)\n"
    "  --prefs FILE          preference file (default: the user's data folder)\n"
    "  --content DIR         content folder (default: the game's own)\n"
    "  --sounds DIR          sound folder (default: the generated sounds of the build)\n"
    "  --help                this text\n"
    "  --version             the game's version\n";

struct Options {
    bool headless = false;
    std::optional<std::string> script;
    std::optional<std::uint64_t> seed;
    std::optional<std::string> prefs;
    std::optional<std::string> content;
    std::optional<std::string> sounds;
};

int Usage(const std::string& problem) {
    std::cerr << "ragtag: " << problem << "\n" << kUsage;
    return 2;
}

bool ParseSeed(const std::string& text, std::uint64_t* out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

// The content folder: --content, else beside the binary (an installed game), else the
// source tree the binary was built from.
std::string FindContent(const std::optional<std::string>& given) {
    if (given) return *given;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (fs::path p : {exe.parent_path() / "content", exe.parent_path().parent_path() / "content"})
            if (fs::is_directory(p / "scenes")) return p.string();
    }
    return RAGTAG_DEFAULT_CONTENT_DIR;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* flag) -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            (void)flag;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << "ragtag " << RAGTAG_VERSION << "\n";
            return 0;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--script" || a == "--prefs" || a == "--content" || a == "--seed" ||
                   a == "--sounds") {
            auto v = value(a.c_str());
            if (!v) return Usage(a + " needs a value");
            if (a == "--script") o.script = v;
            else if (a == "--prefs") o.prefs = v;
            else if (a == "--content") o.content = v;
            else if (a == "--sounds") o.sounds = v;
            else {
                std::uint64_t s = 0;
                if (!ParseSeed(*v, &s)) return Usage("--seed needs a whole number, got '" + *v + "'");
                o.seed = s;
            }
        } else {
            return Usage("unknown option '" + a + "'");
        }
    }
    if (!o.headless)
        return Usage("the windowed client is not part of this build yet; use --headless --script FILE");
    if (!o.script) return Usage("--headless needs --script FILE");

    std::ifstream file;
    std::istream* script = &std::cin;
    if (*o.script != "-") {
        file.open(*o.script);
        if (!file) {
            std::cerr << "ragtag: cannot read script " << *o.script << "\n";
            return 2;
        }
        script = &file;
    }

    engine::Prefs::Install(
        std::make_unique<engine::PreferenceStore>(o.prefs ? *o.prefs : engine::PreferenceStore::DefaultPath()));
    if (o.sounds) engine::AudioClips::SetFolder(*o.sounds);
    // Headless runs never open a sound device: the null backend keeps playback time with
    // the frames instead.
    if (o.headless) {
        engine::Audio::Install(engine::MakeNullAudioBackend());
    } else {
        std::string note;
        engine::Audio::Install(engine::OpenAudioDevice({}, &note));
        if (!note.empty()) std::cerr << "ragtag: " << note << "\n";
    }
    // Headless runs never open a browser: links are recorded instead.
    engine::Application::SetLinkOpener([](const std::string& url) {
        std::cerr << "ragtag: open link " << url << "\n";
        return true;
    });

    try {
        engine::World world({FindContent(o.content), o.seed.value_or(0)});
        world.content()->ValidateAll();
        if (!world.content()->HasScene(0)) {
            std::cerr << "ragtag: " << world.content()->DisplayName("scenes/0.json")
                      << ": /: the menu scene is missing\n";
            return 2;
        }
        world.LoadSceneNow(0);
        driver::ScriptDriver d(world, *o.script == "-" ? "-" : *o.script, std::cout, std::cerr);
        int code = d.Run(*script);
        std::cout.flush();
        return code;
    } catch (const engine::ContentError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
