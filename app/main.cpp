// ragtag: the game in its window; headless (--headless --script FILE) the automation driver.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "app/BattleCommand.h"
#include "app/Client.h"
#include "app/Replay.h"
#include "app/ReplayRound.h"
#include "app/driver/CommandLine.h"
#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Application.h"
#include "engine/core/Content.h"
#include "engine/core/FileRead.h"
#include "engine/core/Prefs.h"
#include "engine/core/Workers.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    bool headless = false;
    bool fullscreen = false;
    int width = 0, height = 0;
    std::optional<std::string> screenshot;
    double after = 3;
    std::string font;
    float dpi = 0;  // 0: the display's (headless: a desktop's 96)
    std::optional<std::string> script;
    std::optional<std::uint64_t> seed;
    std::optional<std::string> prefs;
    std::optional<std::string> content;
    std::optional<std::string> sounds;
    std::optional<std::string> record, replay;
    bool window = false;  // a round's replay in the window
    std::optional<std::string> replayOut;
};

int Usage(const std::string& problem);
int Help();

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// Scripts are read whole, and only from a regular file: a folder would read as an empty script
// (run, and passed), a FIFO or device could block the run before it starts or never end; a
// pipe comes in through `--script -`.
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

bool ReadScriptFile(const std::string& path, std::string* text, std::string* error) {
    engine::FileReadFault fault;
    if (engine::ReadFileWhole(path, kMaxScriptBytes, text, &fault)) return true;
    switch (fault.kind) {
        case engine::FileReadFault::Folder:
            *error = "it is a folder, not a script file";
            break;
        case engine::FileReadFault::NotRegular:
            *error = "it is not a regular file (a pipe comes in with --script -)";
            break;
        case engine::FileReadFault::TooBig:
            *error = "it is bigger than " + engine::CapText(kMaxScriptBytes) +
                     ", more than a script can be";
            break;
        default:
            *error = fault.reason;
    }
    return false;
}

// A session that cannot be kept is refused before it is played, not after. The recording
// writes the file whole at the end; a file made here only to try is removed again.
bool CanRecordTo(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // One byte shows there is room as well as the right to write there.
        bool ok = ::write(fd, "{", 1) == 1;
        int why = errno;
        if (::close(fd) != 0 && ok) ok = false, why = errno;
        ::unlink(path.c_str());
        if (!ok) *error = ErrorText(why);
        return ok;
    }
    if (errno != EEXIST) {
        *error = ErrorText(errno);
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = ErrorText(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "it is a folder";
        return false;
    }
    // An earlier file is kept as it is until the session replaces it. A FIFO or device is not
    // opened here: a reader at its other end would take the close for the end.
    if (S_ISREG(st.st_mode)) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (S_ISREG(st.st_mode) ? fd < 0 : ::access(path.c_str(), W_OK) != 0) {
        *error = ErrorText(errno);
        return false;
    }
    if (fd >= 0) ::close(fd);
    return true;
}

// "1280x720": both sides 1..16384.
bool ParseSize(const std::string& text, int* w, int* h) {
    std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
    std::uint64_t a = 0, b = 0;
    if (!driver::ParseSeed(text.substr(0, x), &a) || !driver::ParseSeed(text.substr(x + 1), &b))
        return false;
    if (a < 1 || b < 1 || a > 16384 || b > 16384) return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// A flag's handler returns kGoOn, or the exit code the run ends with at once.
constexpr int kGoOn = -1;

struct Flag {
    const char* name;
    const char* alias;     // another spelling, or none
    const char* argument;  // what its value is, or none for a flag without one
    const char* help;      // each further line is indented under the first
    int (*handle)(Options& o, const std::string& value);
};

// Every flag of `ragtag` (not of `ragtag battle`), in the order --help lists them.
const Flag kFlags[] = {
    {"--headless", nullptr, nullptr, "no window and no sound device (needs --script)",
     [](Options& o, const std::string&) {
         o.headless = true;
         return kGoOn;
     }},
    {"--script", nullptr, "FILE|-",
     "run an automation script (one command a line; - reads stdin),\n"
     "in the window too: every frame is then exactly 1/60 s",
     [](Options& o, const std::string& v) {
         o.script = v;
         return kGoOn;
     }},
    {"--fullscreen", nullptr, nullptr, "start fullscreen (F11 switches at any time)",
     [](Options& o, const std::string&) {
         o.fullscreen = true;
         return kGoOn;
     }},
    {"--windowed", nullptr, "WxH", "start in a window of that size, e.g. 1280x720",
     [](Options& o, const std::string& v) {
         if (!ParseSize(v, &o.width, &o.height))
             return Usage("--windowed needs WIDTHxHEIGHT (1 to 16384 each), got '" + v + "'");
         return kGoOn;
     }},
    {"--screenshot", nullptr, "FILE", "write a PNG of the frame after --after seconds, then quit",
     [](Options& o, const std::string& v) {
         o.screenshot = v;
         return kGoOn;
     }},
    {"--after", nullptr, "S", "seconds of play before --screenshot (default 3)",
     [](Options& o, const std::string& v) {
         char* end = nullptr;
         o.after = std::strtod(v.c_str(), &end);
         if (v.empty() || *end || !(o.after >= 0) || o.after > 86400)
             return Usage("--after needs a number of seconds, got '" + v + "'");
         return kGoOn;
     }},
    {"--dpi", nullptr, "N",
     "pixels per inch the UI lays out for (default: the display's; headless 96):\n"
     "touch targets stay at least 48 dp, text at least 12 dp",
     [](Options& o, const std::string& v) {
         char* end = nullptr;
         const double d = std::strtod(v.c_str(), &end);
         if (v.empty() || *end || !(d >= 1) || d > 2000)
             return Usage("--dpi needs a number from 1 to 2000, got '" + v + "'");
         o.dpi = static_cast<float>(d);
         return kGoOn;
     }},
    {"--font", nullptr, "FILE", "the UI font (default: DejaVu Sans)",
     [](Options& o, const std::string& v) {
         o.font = v;
         return kGoOn;
     }},
    {"--seed", nullptr, "N", "seed of the game's random numbers (default 0 headless)",
     [](Options& o, const std::string& v) {
         std::uint64_t s = 0;
         if (!driver::ParseSeed(v, &s))
             return Usage("--seed needs a whole number from 0 to 18446744073709551615, got '" + v +
                          "'");
         o.seed = s;
         return kGoOn;
     }},
    {"--threads", nullptr, "N",
     "threads for the physics step (default 0: the machine's cores, at most 8);\n"
     "every count gives the same battle",
     [](Options&, const std::string& v) {
         std::uint64_t n = 0;
         if (!driver::ParseSeed(v, &n) ||
             n > static_cast<std::uint64_t>(engine::Workers::kMaxThreads))
             return Usage("--threads needs a number from 0 to 8, got '" + v + "'");
         engine::Workers::SetThreads(static_cast<int>(n));
         return kGoOn;
     }},
    {"--prefs", nullptr, "FILE", "preference file (default: the user's data folder)",
     [](Options& o, const std::string& v) {
         o.prefs = v;
         return kGoOn;
     }},
    {"--content", nullptr, "DIR", "content folder (default: the game's own)",
     [](Options& o, const std::string& v) {
         o.content = v;
         return kGoOn;
     }},
    {"--sounds", nullptr, "DIR", "sound folder (default: the generated sounds of the build)",
     [](Options& o, const std::string& v) {
         o.sounds = v;
         return kGoOn;
     }},
    {"--record", nullptr, "FILE", "write the session (seed, every input by frame, running hashes)",
     [](Options& o, const std::string& v) {
         o.record = v;
         return kGoOn;
     }},
    {"--replay", nullptr, "FILE",
     "play a recorded session back headless; exit 1 at the first\n"
     "frame whose state differs from the recording",
     [](Options& o, const std::string& v) {
         o.replay = v;
         return kGoOn;
     }},
    {"--replay-out", nullptr, "FILE",
     "where Save replay writes the round (default: replays/ in the\n"
     "user data folder)",
     [](Options& o, const std::string& v) {
         o.replayOut = v;
         return kGoOn;
     }},
    {"--window", nullptr, nullptr,
     "with --replay of a saved round: play it in the window, checked\n"
     "as headless",
     [](Options& o, const std::string&) {
         o.window = true;
         return kGoOn;
     }},
    {"--help", "-h", nullptr, "this text", [](Options&, const std::string&) { return Help(); }},
    {"--version", nullptr, nullptr, "the game's version",
     [](Options&, const std::string&) {
         std::cout << "ragtag " << RAGTAG_VERSION << "\n";
         return 0;
     }},
};

std::string UsageText() {
    constexpr std::size_t kColumn = 22;  // where the help text starts, after the flag
    std::string text =
        "usage: ragtag [options]   |   ragtag battle [options] (see ragtag battle --help)\n";
    for (const Flag& f : kFlags) {
        std::string left = std::string(f.name) + (f.argument ? std::string(" ") + f.argument : "");
        left.resize(std::max(kColumn, left.size() + 1), ' ');
        std::string help = f.help;
        for (std::size_t from = 0, nl; from <= help.size(); from = nl + 1) {
            nl = help.find('\n', from);
            if (nl == std::string::npos) nl = help.size();
            text += "  " + (from == 0 ? left : std::string(kColumn, ' ')) +
                    help.substr(from, nl - from) + "\n";
        }
    }
    return text;
}

int Usage(const std::string& problem) {
    std::cerr << "ragtag: " << problem << "\n" << UsageText();
    return 2;
}

int Help() {
    std::cout << UsageText();
    return 0;
}

// Reads the flags into o; kGoOn, or the exit code to end with (help, version, a bad flag).
int ParseFlags(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const Flag* flag = nullptr;
        for (const Flag& f : kFlags)
            if (a == f.name || (f.alias && a == f.alias)) flag = &f;
        if (!flag) return Usage("unknown option '" + a + "'");
        std::string value;
        if (flag->argument) {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            value = argv[++i];
        }
        if (int code = flag->handle(*o, value); code != kGoOn) return code;
    }
    return kGoOn;
}

// Headless runs never open a browser: they print the link instead.
bool PrintLink(const std::string& url) {
    std::cerr << "ragtag: open link " << url << "\n";
    return true;
}

// The content folder: --content, else beside the binary (an installed game), else the
// source tree the binary was built from.
std::string FindContent(const std::optional<std::string>& given) {
    if (given) return *given;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (fs::path p :
             {exe.parent_path() / "content", exe.parent_path().parent_path() / "content"})
            if (fs::is_directory(p / "scenes")) return p.string();
    }
    return RAGTAG_DEFAULT_CONTENT_DIR;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "battle")
        return app::BattleMain(argc - 1, argv + 1, FindContent);
    Options o;
    if (int code = ParseFlags(argc, argv, &o); code != kGoOn) return code;
    app::InstallRoundReplays();
    if (o.replayOut) app::SetRoundReplayOut(*o.replayOut);
    // A saved round plays as a script of its own (the same lines a player's script could
    // use), headless or in the window; a recorded session as before.
    std::optional<std::string> roundScript;
    if (o.replay) {
        std::string text;
        engine::FileReadFault fault;
        if (engine::ReadFileWhole(*o.replay, std::size_t{8} << 20, &text, &fault) &&
            app::LooksLikeRoundReplay(text)) {
            if (o.script || o.record)
                return Usage("a round's replay takes no --script or --record");
            roundScript = "replay load " + *o.replay + "\nreplay watch\nreplay run\n";
            o.script = *o.replay;
            o.headless = !o.window;
        } else {
            if (o.window) return Usage("--window plays a saved round; this is no round's replay");
            if (o.sounds) engine::AudioClips::SetFolder(*o.sounds);
            return app::ReplayMain(*o.replay, o.content, FindContent);
        }
    } else if (o.window) {
        return Usage("--window goes with --replay FILE");
    }
    if (o.headless && !o.script) return Usage("--headless needs --script FILE");
    if (o.headless && (o.screenshot || o.fullscreen || o.width))
        return Usage(
            "--screenshot, --fullscreen and --windowed need the window; leave out --headless");

    if (std::string why; o.record && !CanRecordTo(*o.record, &why)) {
        std::cerr << "ragtag: cannot record the session to " << *o.record << ": " << why << "\n";
        return 2;
    }
    std::istringstream file;
    std::istream* script = &std::cin;
    auto readScript = [&] {
        if (*o.script == "-") return true;
        std::string text, why;
        if (!ReadScriptFile(*o.script, &text, &why)) {
            std::cerr << "ragtag: cannot read script " << *o.script << ": " << why << "\n";
            return false;
        }
        file.str(std::move(text));
        script = &file;
        return true;
    };
    if (roundScript) {
        file.str(*roundScript);
        script = &file;
    } else if (o.script && !readScript()) {
        return 2;
    }

    // The window first: without a display or a usable GL context the game says why and plays
    // headless instead (the given script, else the demo).
    std::unique_ptr<ragtag::Client> client;
    if (!o.headless) {
        ragtag::ClientOptions co;
        co.window.fullscreen = o.fullscreen;
        co.window.width = o.width;
        co.window.height = o.height;
        co.window.fontPath = o.font;
        co.window.dpi = o.dpi;
        co.screenshot = o.screenshot;
        co.screenshotAfter = o.after;
        std::string error;
        client = ragtag::Client::Open(co, &error);
        if (!client) {
            std::cerr << "ragtag: cannot open the game window: " << error << "\n";
            if (o.screenshot) return 2;  // a picture was asked for; there is none to give
            if (!o.script) {
                fs::path demo = fs::path(FindContent(o.content)) / "demo" / "intro.script";
                std::cerr << "ragtag: playing headless instead: " << demo.string() << "\n";
                o.script = demo.string();
                if (!readScript()) return 2;
            } else {
                std::cerr << "ragtag: running the script headless instead\n";
            }
            o.headless = true;
        }
    }

    // A replay plays on defaults and leaves the player's own settings alone.
    engine::Prefs::Install(roundScript && !o.prefs
                               ? std::make_unique<engine::PreferenceStore>()
                               : std::make_unique<engine::PreferenceStore>(
                                     o.prefs ? *o.prefs : engine::PreferenceStore::DefaultPath()));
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
    // The window keeps the engine's own opener, which hands links to the desktop.
    if (o.headless) engine::Application::SetLinkOpener(PrintLink);
    if (o.headless && o.dpi > 0) engine::Screen::SetDpi(o.dpi);

    try {
#ifdef __EMSCRIPTEN__
        // A page's frame loop runs on after main has returned (app/Client.cpp): the world and
        // the window live as long as the page.
        engine::World& world = *new engine::World({FindContent(o.content), o.seed.value_or(0)});
#else
        engine::World world({FindContent(o.content), o.seed.value_or(0)});
#endif
        world.content()->ValidateAll();
        if (!world.content()->HasScene(0)) {
            std::cerr << "ragtag: " << world.content()->DisplayName("scenes/0.json")
                      << ": /: the menu scene is missing\n";
            return 2;
        }
        std::optional<app::SessionRecorder> recorder;
        if (o.record)
            recorder.emplace(world, *o.record, o.seed.value_or(0), FindContent(o.content));
        auto finish = [&](int code) {
            if (std::string why; recorder && !recorder->Finish(&why)) {
                std::cerr << "ragtag: " << why << "\n";
                return code ? code : 2;
            }
            return code;
        };
        if (client) client->ShowLoading();
        world.LoadSceneNow(0);
#ifdef __EMSCRIPTEN__
        if (client && !o.script) return finish(client.release()->Play(world));
#endif
        if (client && !o.script) return finish(client->Play(world));
        driver::ScriptDriver d(world, *o.script == "-" ? "-" : *o.script, std::cout, std::cerr);
        if (client) client->Drive(world, d);
        if (recorder) recorder->Listen(d);
        int code = finish(d.Run(*script));
        std::cout.flush();
        return code;
    } catch (const engine::ContentError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
