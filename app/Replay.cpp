/*
 * Records a play session as JSON and plays such a file back to see whether the game still reaches
 * the same states. The recorder notes inputs and script commands with the frame count at which
 * they came, and takes hashes of the world as frames pass. The replay first checks the whole file,
 * then installs the recorded prefs, screen and seed, builds a fresh world, feeds the events back
 * at the same frame counts and compares hashes as it goes. Both sides count rounds through the
 * same watcher, so their checks fall on the same frames as long as the runs agree. The exit code
 * is 0 for a match, 1 for a difference and 2 when the file or the content is refused.
 */
#include "app/Replay.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "app/StateHash.h"
#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Content.h"
#include "engine/core/FileRead.h"
#include "engine/core/FileWrite.h"
#include "engine/core/Prefs.h"
#include "engine/input/Input.h"
#include "game/battle/BattleSystem.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Event = engine::InputSystem::Event;
// The replay steps the world by the driver's own frame length, so that game time advances as it
// does in a scripted run.
constexpr float kFrame = driver::ScriptDriver::kFrameSeconds;
// 2: a running hash every few frames and at each round's end. Format 1 kept only the end
// state, which cannot show where a replay went another way; such files are refused.
constexpr int kFormat = 2;
// Frames between two running hashes: a second of play.
constexpr std::int64_t kCheckEvery = 60;
// The upper limit for a file's own check_every: at 60 frames to the second, a minute of play.
constexpr std::int64_t kMaxCheckEvery = 3600;

// Counts the rounds the session's battle controllers decide; polled after every frame, so
// the game needs to know nothing of recordings.
struct RoundWatch {
    engine::Ref<game::BattleSystem> battle;
    int seen = 0;     // what that controller had decided at the last poll
    int decided = 0;  // over the whole session
    // Whether a round was decided in the frames since the last poll.
    bool Poll() {
        // With no battle controller there is nothing to count, but the session total in `decided`
        // stays for the next one.
        game::BattleSystem* b = game::BattleSystem::Find();
        if (!b) return false;
        // A new controller counts from its own zero, so `seen` restarts while `decided` runs on.
        // If the first controller decided 2 rounds and a second one then reports 1, the difference
        // is 1 - 0 and the total becomes 3.
        if (battle.get() != b) battle = b, seen = 0;
        if (b->decidedRounds <= seen) return false;
        // Adding the difference rather than 1 keeps the total right when more than one round was
        // decided since the last poll.
        decided += b->decidedRounds - seen;
        seen = b->decidedRounds;
        return true;
    }
    // The round being played, or at its end the round just decided; the first is 1.
    int Round(bool ended) const { return decided + (ended ? 0 : 1); }
};

// A running hash: the state after `frame` frames.
struct Check {
    std::int64_t frame = 0;
    int round = 1;
    // Set when a round was decided in this very frame. Such a check may fall between the regular
    // ones.
    bool roundEnd = false;
    std::string hash;
};

// "round_end" is written only when true; the reader takes its absence as false.
Json CheckJson(const Check& c) {
    Json j = {{"frame", c.frame}, {"round", c.round}, {"state", c.hash}};
    if (c.roundEnd) j["round_end"] = true;
    return j;
}

// Whether `folder` is `root` or lies inside it, both resolved to real paths first (so that
// neither ".." nor a link leads out); false when either cannot be resolved.
bool Inside(const fs::path& folder, const fs::path& root) {
    // Uses the error_code forms, so a path that cannot be resolved gives false instead of an
    // exception. weakly_canonical also accepts a path whose last parts do not exist.
    auto real = [](const fs::path& p, fs::path* out) {
        std::error_code ec;
        fs::path a = fs::absolute(p, ec);
        if (!ec) a = fs::weakly_canonical(a, ec);
        if (ec || a.empty()) return false;
        *out = a.lexically_normal();
        // A trailing slash leaves an empty last component, which would match nothing in the other
        // path, so it is dropped: "/data/content/" becomes "/data/content".
        if (!out->has_filename()) *out = out->parent_path();
        return true;
    };
    fs::path f, r;
    if (!real(folder, &f) || !real(root, &r)) return false;
    // Compares component by component, and `folder` is inside when the components of `root` run
    // out first. "/data/content2" is therefore not inside "/data/content", though the text begins
    // alike. Equal paths count as inside.
    return std::mismatch(r.begin(), r.end(), f.begin(), f.end()).first == r.end();
}

// These words are the file's "input" values. ParseStep compares against the same ones, so a new or
// renamed type has to change in both places.
const char* TypeName(Event::Type t) {
    switch (t) {
        case Event::Type::Move:
            return "move";
        case Event::Type::Button:
            return "button";
        case Event::Type::Key:
            return "key";
        case Event::Type::Wheel:
            return "wheel";
        case Event::Type::Touch:
            return "touch";
        case Event::Type::Text:
            return "text";
    }
    return "?";
}

// Writes just the fields that belong to the type, under the names ParseStep asks for. `frame` is
// the count of frames already run when the event came.
Json EventJson(std::int64_t frame, const Event& e) {
    Json j = {{"frame", frame}, {"input", TypeName(e.type)}};
    switch (e.type) {
        case Event::Type::Move:
            j["x"] = e.position.x, j["y"] = e.position.y;
            break;
        case Event::Type::Button:
            j["button"] = e.code, j["down"] = e.down;
            break;
        case Event::Type::Key:
            // A key goes out by name, not by number, and ParseStep turns the name back into a code
            // with KeyFromName.
            j["key"] = engine::KeyName(static_cast<engine::Key>(e.code)), j["down"] = e.down;
            break;
        case Event::Type::Wheel:
            j["delta"] = e.delta;
            break;
        case Event::Type::Touch:
            j["touch"] = e.code, j["down"] = e.down, j["x"] = e.position.x, j["y"] = e.position.y;
            break;
        case Event::Type::Text:
            j["text"] = e.text;
            break;
    }
    return j;
}

// Thrown by the parsing helpers and caught in ReplayMain. `pointer` is the place in the JSON, such
// as "/events/3/frame"; empty means the document itself.
struct BadFile {
    std::string pointer, reason;
};

// The check has to come first, because operator[] on a const object has no defined result for a
// missing key. The returned reference points into `obj`, so the document must outlive it.
const Json& Need(const Json& obj, const char* key, const std::string& at) {
    if (!obj.contains(key)) throw BadFile{at, std::string("\"") + key + "\" is missing"};
    return obj[key];
}
double Number(const Json& obj, const char* key, const std::string& at) {
    const Json& v = Need(obj, key, at);
    if (!v.is_number()) throw BadFile{at + "/" + key, "expected a number"};
    return v.get<double>();
}
// Tells 3 from 3.0: the latter is parsed as a floating-point number and refused.
std::int64_t Whole(const Json& obj, const char* key, const std::string& at) {
    const Json& v = Need(obj, key, at);
    if (!v.is_number_integer()) throw BadFile{at + "/" + key, "expected a whole number"};
    return v.get<std::int64_t>();
}
bool Flag(const Json& obj, const char* key, const std::string& at) {
    const Json& v = Need(obj, key, at);
    if (!v.is_boolean()) throw BadFile{at + "/" + key, "expected true or false"};
    return v.get<bool>();
}

// Either a driver line or an input event; `isCommand` says which of the two members counts. A step
// at frame 60 is applied after 60 frames have run and before the 61st.
struct Step {
    std::int64_t frame = 0;
    bool isCommand = false;
    std::string command;
    Event input;
};

// Turns one entry of "events" back into what was recorded. `at` is the entry's place in the
// document and becomes the start of the pointer in errors. An entry with "command" is taken as a
// command, and "input" is then not looked at.
Step ParseStep(const Json& j, const std::string& at) {
    if (!j.is_object()) throw BadFile{at, "expected an event object"};
    Step s;
    s.frame = Whole(j, "frame", at);
    if (s.frame < 0) throw BadFile{at + "/frame", "must not be negative"};
    if (j.contains("command")) {
        if (!j["command"].is_string()) throw BadFile{at + "/command", "expected a driver line"};
        s.isCommand = true;
        s.command = j["command"].get<std::string>();
        // Only what the recorder writes: a line that lets time pass or prints would run the
        // frames out of step with the recorded ones.
        std::size_t from = s.command.find_first_not_of(" \t");
        // Takes the first word of the line. When no blank follows it, find_first_of gives npos and
        // substr stops at the end of the line; a line of blanks alone gives an empty name.
        std::string name =
            from == std::string::npos
                ? ""
                : s.command.substr(from, s.command.find_first_of(" \t", from) - from);
        if (!driver::ScriptDriver::IsRecordedCommand(name))
            throw BadFile{at + "/command", "'" + name + "' is not a command a session records"};
        return s;
    }
    const Json& type = Need(j, "input", at);
    // A value that is not a string becomes an empty name, which matches no branch and ends in the
    // error at the bottom.
    const std::string name = type.is_string() ? type.get<std::string>() : "";
    Event& e = s.input;
    auto pos = [&] {
        e.position = {static_cast<float>(Number(j, "x", at)),
                      static_cast<float>(Number(j, "y", at))};
    };
    if (name == "move") {
        e.type = Event::Type::Move;
        pos();
    } else if (name == "button") {
        e.type = Event::Type::Button;
        e.code = static_cast<int>(Whole(j, "button", at));
        e.down = Flag(j, "down", at);
    } else if (name == "key") {
        e.type = Event::Type::Key;
        const Json& k = Need(j, "key", at);
        engine::Key key;
        // The string test comes first, since get<std::string>() throws the library's own exception
        // on another type, and the caller here catches only BadFile.
        if (!k.is_string() || !engine::KeyFromName(k.get<std::string>(), &key))
            throw BadFile{at + "/key", "unknown key"};
        e.code = static_cast<int>(key);
        e.down = Flag(j, "down", at);
    } else if (name == "wheel") {
        e.type = Event::Type::Wheel;
        e.delta = static_cast<float>(Number(j, "delta", at));
    } else if (name == "touch") {
        e.type = Event::Type::Touch;
        e.code = static_cast<int>(Whole(j, "touch", at));
        e.down = Flag(j, "down", at);
        pos();
    } else if (name == "text") {
        e.type = Event::Type::Text;
        const Json& t = Need(j, "text", at);
        if (!t.is_string()) throw BadFile{at + "/text", "expected the typed text"};
        e.text = t.get<std::string>();
    } else {
        throw BadFile{at + "/input", "expected move, button, key, wheel, touch or text"};
    }
    return s;
}

}  // namespace

// What the recorder gathers until Finish. `doc` holds just the start conditions; events and checks
// grow beside it. `world` is a reference that the destructor still uses, so the world must outlive
// the recorder.
struct SessionRecorder::Impl {
    engine::World& world;
    std::string path;
    Json doc;
    Json events = Json::array();
    Json checks = Json::array();
    RoundWatch rounds;

    // Polls before the early return, so a round's end is noticed in whichever frame it falls. With
    // a round decided in frame 75, checks are taken at 60, 75 and 120; a round decided in frame
    // 120 itself still gives a single check.
    void AfterFrame() {
        const std::int64_t frame = world.time().frameCount;
        const bool ended = rounds.Poll();
        if (!ended && frame % kCheckEvery != 0) return;
        checks.push_back(
            CheckJson({frame, rounds.Round(ended), ended, HashText(StateHash(world))}));
    }
};

// Prefs, screen and DPI are read once, here. The replay starts with scene 0 freshly loaded and no
// frames run, so the recorder has to be attached at that same point: input that came earlier would
// not be in the file.
SessionRecorder::SessionRecorder(engine::World& world, std::string path, std::uint64_t seed,
                                 std::string contentDir)
    : impl_(new Impl{world, std::move(path), Json::object(), Json::array(), Json::array(), {}}) {
    // Starts as an object, so that an empty store is written as {} and not as null, which the
    // replay would refuse.
    Json prefs = Json::object();
    for (const auto& [key, value] : engine::Prefs::Store().values()) prefs[key] = value;
    std::error_code ec;
    impl_->doc = {{"ragtag_session", kFormat},
                  {"seed", seed},
                  {"content", fs::weakly_canonical(fs::absolute(contentDir, ec), ec).string()},
                  {"screen", {engine::Screen::width(), engine::Screen::height()}},
                  {"dpi", engine::Screen::dpi()},
                  {"prefs", prefs}};
    // The observer holds the plain Impl pointer, which stays valid until the destructor takes the
    // observer off again.
    Impl* impl = impl_.get();
    if (auto* input = world.system<engine::InputSystem>())
        input->SetObserver([impl](const Event& e) {
            impl->events.push_back(EventJson(impl->world.time().frameCount, e));
        });
}

SessionRecorder::~SessionRecorder() {
    if (auto* input = impl_->world.system<engine::InputSystem>()) input->SetObserver(nullptr);
}

// Both closures point into this recorder, so it has to outlive the last line or frame the driver
// runs. The earlier frame hook is read once, here: one meant to be chained must be set before this
// call.
void SessionRecorder::Listen(driver::ScriptDriver& d) {
    d.SetActionListener([this](const std::string& line) { Command(line); });
    // The running hashes follow the frames the script advances, after whatever the driver
    // already does there (the window draws).
    std::function<void()> before = d.frameHook();
    Impl* impl = impl_.get();
    d.SetFrameHook([impl, before] {
        if (before) before();
        impl->AfterFrame();
    });
}

// Commands and inputs share one list, which keeps their order when several come at the same frame
// count.
void SessionRecorder::Command(const std::string& line) {
    impl_->events.push_back({{"frame", impl_->world.time().frameCount}, {"command", line}});
}

// Works on a copy of the start conditions, leaving the recorder's own data as it was. The end hash
// covers what happened after the last running check, and check_every goes into the file so that
// the replay follows the file's spacing, not this build's.
bool SessionRecorder::Finish(std::string* error) {
    Json doc = impl_->doc;
    doc["frames"] = impl_->world.time().frameCount;
    doc["hash"] = HashText(StateHash(impl_->world));
    doc["check_every"] = kCheckEvery;
    doc["checks"] = impl_->checks;
    doc["events"] = impl_->events;
    // Whole or not at all: a full disk must not leave half a session that replays as damaged.
    return engine::WriteFileWhole(impl_->path, doc.dump(1) + "\n", error);
}

// An hour of play with every frame's input is a few MB; a bigger file is no session of ours.
constexpr std::size_t kMaxSessionBytes = std::size_t{64} << 20;

int ReplayMain(const std::string& file, const std::optional<std::string>& contentDir,
               const std::function<std::string(const std::optional<std::string>&)>& findContent) {
    std::string text;
    engine::FileReadFault read;
    if (!engine::ReadFileWhole(file, kMaxSessionBytes, &text, &read)) {
        std::cerr << "ragtag: cannot read recorded session " << file << ": " << read.reason << "\n";
        return 2;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, which the first test
    // below reports like other faults in the file.
    Json doc = Json::parse(text, nullptr, false);
    std::uint64_t seed = 0;
    std::string recordedHash, content;
    std::int64_t frames = 0, every = kCheckEvery;
    std::vector<Step> steps;
    std::vector<Check> checks;
    // Filled privately and installed only after the whole file has passed, so a refused file
    // leaves the program's prefs alone.
    auto prefs = std::make_unique<engine::PreferenceStore>();
    int width = 0, height = 0;
    float dpi = 96;
    try {
        if (doc.is_discarded()) throw BadFile{"", "not valid JSON"};
        if (!doc.is_object()) throw BadFile{"", "expected a recorded session (an object)"};
        const std::int64_t format = Whole(doc, "ragtag_session", "");
        if (format == 1)
            throw BadFile{"/ragtag_session",
                          "format 1 keeps only the end state and cannot be checked frame by "
                          "frame; record the session again"};
        if (format != kFormat) throw BadFile{"/ragtag_session", "unknown format"};
        const Json& s = Need(doc, "seed", "");
        // The parser stores whole numbers without a minus sign as unsigned, so the full 64-bit
        // range of seeds passes and a negative one does not.
        if (!s.is_number_unsigned()) throw BadFile{"/seed", "expected a whole number"};
        seed = s.get<std::uint64_t>();
        frames = Whole(doc, "frames", "");
        if (frames < 0) throw BadFile{"/frames", "must not be negative"};
        const Json& h = Need(doc, "hash", "");
        if (!h.is_string()) throw BadFile{"/hash", "expected the hash text"};
        recordedHash = h.get<std::string>();
        const Json& c = Need(doc, "content", "");
        if (!c.is_string()) throw BadFile{"/content", "expected a folder"};
        // The file may name the content folder of the command line (or the game's own when
        // none is given) or a folder inside it, never another one.
        const fs::path root = findContent(contentDir);
        fs::path folder = c.get<std::string>();
        // A relative folder is taken from the content root, not from the current directory, and
        // still has to pass the test below, since ".." could lead out.
        if (folder.is_relative()) folder = root / folder;
        if (!Inside(folder, root))
            throw BadFile{"/content", "'" + c.get<std::string>() +
                                          "' is outside the content folder " + root.string() +
                                          " (give another with --content)"};
        content = folder.string();
        const Json& screen = Need(doc, "screen", "");
        auto side = [](const Json& v) {
            return v.is_number_integer() && v.get<std::int64_t>() >= 1 &&
                   v.get<std::int64_t>() <= 16384;
        };
        if (!screen.is_array() || screen.size() != 2 || !side(screen[0]) || !side(screen[1]))
            throw BadFile{"/screen", "expected [width, height], 1 to 16384 each"};
        width = screen[0].get<int>();
        height = screen[1].get<int>();
        // The DPI lays the UI out as much as the size does: a tap recorded at one lands
        // elsewhere at another. Sessions from before it was kept were a desktop's.
        if (const auto d = doc.find("dpi"); d != doc.end()) {
            if (!d->is_number() || !(d->get<double>() >= 1 && d->get<double>() <= 2000))
                throw BadFile{"/dpi", "expected a number from 1 to 2000"};
            dpi = d->get<float>();
        }
        const Json& p = Need(doc, "prefs", "");
        if (!p.is_object()) throw BadFile{"/prefs", "expected an object of integers"};
        for (const auto& [key, value] : p.items()) {
            // A number too big for an int changes in the conversion: 4294967297 would become 1,
            // which no longer equals the 64-bit reading.
            if (!value.is_number_integer() || value.get<std::int64_t>() != value.get<int>())
                throw BadFile{"/prefs/" + key, "expected a 32-bit integer"};
            prefs->SetInt(key, value.get<int>());
        }
        every = Whole(doc, "check_every", "");
        // Zero must not get through: the replay divides by `every`, and `due` below would never
        // advance.
        if (every < 1 || every > kMaxCheckEvery)
            throw BadFile{"/check_every", "expected 1 to " + std::to_string(kMaxCheckEvery)};
        const Json& ck = Need(doc, "checks", "");
        if (!ck.is_array()) throw BadFile{"/checks", "expected a list"};
        // One check at every multiple of check_every up to the last frame, so that the
        // frame count cannot run past what was recorded.
        std::int64_t due = every;
        for (std::size_t i = 0; i < ck.size(); ++i) {
            const std::string at = "/checks/" + std::to_string(i);
            if (!ck[i].is_object()) throw BadFile{at, "expected a check object"};
            Check k;
            k.frame = Whole(ck[i], "frame", at);
            if (k.frame < 1 || k.frame > frames)
                throw BadFile{at + "/frame", "outside the session's frames"};
            if (i && k.frame <= checks.back().frame)
                throw BadFile{at + "/frame", "checks must be in frame order"};
            // `due` is the next multiple that has to appear. With 60 due, a round's end at 45 may
            // come first, but a check at 75 shows that the one at 60 is absent.
            if (k.frame > due)
                throw BadFile{at, "no check at frame " + std::to_string(due) + " before it"};
            if (k.frame == due) due += every;
            const std::int64_t round = Whole(ck[i], "round", at);
            // The upper bound keeps the conversion to int below from overflowing.
            if (round < 1 || round > 1000000000) throw BadFile{at + "/round", "expected 1 or more"};
            k.round = static_cast<int>(round);
            const Json& kh = Need(ck[i], "state", at);
            if (!kh.is_string()) throw BadFile{at + "/state", "expected the hash text"};
            k.hash = kh.get<std::string>();
            if (ck[i].contains("round_end")) k.roundEnd = Flag(ck[i], "round_end", at);
            checks.push_back(k);
        }
        // `due` is now the first multiple without a check. With checks at 60 and 120 it is 180: a
        // session of 150 frames passes, one of 200 is refused because its checks end at 120.
        if (due <= frames)
            throw BadFile{"/frames", std::to_string(frames) +
                                         " frames, more than the recording holds: its checks "
                                         "end at frame " +
                                         std::to_string(due - every)};
        const Json& ev = Need(doc, "events", "");
        if (!ev.is_array()) throw BadFile{"/events", "expected a list"};
        for (std::size_t i = 0; i < ev.size(); ++i) {
            steps.push_back(ParseStep(ev[i], "/events/" + std::to_string(i)));
            if (i && steps[i].frame < steps[i - 1].frame)
                throw BadFile{"/events/" + std::to_string(i) + "/frame",
                              "events must be in frame order"};
            // Input needs a frame after it to have an effect, so in a session of 100 frames the
            // last input is at 99. A command may stand at 100, because it runs before the end hash
            // is taken.
            if (steps[i].frame >= frames && !(steps[i].isCommand && steps[i].frame == frames))
                throw BadFile{"/events/" + std::to_string(i) + "/frame",
                              "after the session's last frame"};
        }
    } catch (const BadFile& b) {
        std::cerr << "ragtag: " << file << ": " << (b.pointer.empty() ? "/" : b.pointer) << ": "
                  << b.reason << "\n";
        return 2;
    }

    // These settings go in before the world is built, so that its construction and the first scene
    // already meet the recorded values. The prefs store is handed over here.
    engine::Prefs::Install(std::move(prefs));
    engine::Audio::Install(engine::MakeNullAudioBackend());
    engine::Screen::SetSize(width, height);
    engine::Screen::SetDpi(dpi);
    try {
        engine::World world({content, seed});
        world.content()->ValidateAll();
        world.LoadSceneNow(0);
        std::ostringstream out, err;
        // `file` stands in as the script's name for messages, and `err` is kept in memory so that
        // the reason for a failed command can be quoted.
        driver::ScriptDriver d(world, file, out, err);
        auto* input = world.system<engine::InputSystem>();
        RoundWatch rounds;
        std::size_t next = 0, nextCheck = 0;
        // The last frame whose check agreed; 0 means none so far, as checks begin at frame 1.
        std::int64_t matched = 0;
        auto differs = [&](std::int64_t frame, int round, const std::string& why) {
            std::cerr << "ragtag: " << file << ": replay differs from the recording at frame "
                      << frame << " (round " << round << "): " << why;
            if (matched) std::cerr << " (it matched at frame " << matched << ")";
            std::cerr << "\n";
            return 1;
        };
        // Takes one turn more than there are frames: the last turn only applies commands stamped
        // with the end frame and then leaves. For 100 frames, RunFrame is called 100 times in
        // turns 0 to 99.
        for (std::int64_t frame = 0; frame <= frames; ++frame) {
            // Steps are sorted by frame, so `next` only moves forward. They are applied before the
            // frame runs, in recorded order.
            for (; next < steps.size() && steps[next].frame == frame; ++next) {
                if (!steps[next].isCommand) {
                    input->Queue(steps[next].input);
                    continue;
                }
                // Clears what earlier commands wrote, so that `why` holds this one's message
                // alone.
                err.str("");
                if (d.RunLine(steps[next].command, static_cast<int>(next)) ==
                    driver::kScriptError) {
                    // It ran in the recording, so the replay has gone another way by now.
                    std::string why = err.str();
                    // The step's index was passed as the line number, so a message may begin with
                    // the file and that index. The prefix is cut off because differs() names the
                    // file itself.
                    const std::string prefix = file + ":" + std::to_string(next) + ": ";
                    if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
                    while (!why.empty() && why.back() == '\n') why.pop_back();
                    return differs(frame, rounds.Round(false),
                                   "the recorded '" + steps[next].command + "' failed: " + why);
                }
            }
            if (frame == frames) break;
            world.RunFrame(kFrame);
            // The same checks as the recorder took, compared with the recorded ones.
            const std::int64_t after = frame + 1;
            const bool ended = rounds.Poll();
            // Frames are visited one by one and checks are in ascending order within the session,
            // so looking at the next one is enough and none is passed over.
            const Check* recorded = nextCheck < checks.size() && checks[nextCheck].frame == after
                                        ? &checks[nextCheck++]
                                        : nullptr;
            // Goes on if either side has something to compare; a round's end in the replay counts
            // even where the recording has no check.
            if (!recorded && !ended && after % every != 0) continue;
            const Check mine{after, rounds.Round(ended), ended, HashText(StateHash(world))};
            std::string why;
            // The parser made sure of a check at each multiple of `every`, so a missing one here
            // means that a round ended in the replay alone. This is tested before the hash because
            // it tells more than two unequal hashes.
            if (!recorded || recorded->roundEnd != ended) {
                const int round = recorded ? recorded->round : mine.round;
                why = "round " + std::to_string(round) + " ended here in the " +
                      (ended ? "replay, not in the recording" : "recording, not in the replay");
            } else if (recorded->hash != mine.hash) {
                why = "hash " + mine.hash + ", recorded " + recorded->hash;
            } else if (recorded->round != mine.round) {
                why = "round " + std::to_string(mine.round) + ", recorded " +
                      std::to_string(recorded->round);
            }
            if (why.empty()) {
                matched = after;
                continue;
            }
            return differs(after, recorded ? recorded->round : mine.round, why);
        }
        // Covers what the running checks do not: frames after the last one, such as 121 to 150 of
        // 150, and commands at the end frame.
        const std::string hash = HashText(StateHash(world));
        if (hash != recordedHash) {
            std::cerr << "ragtag: replay of " << file << " ended in another state: hash " << hash
                      << ", recorded " << recordedHash << " (after " << frames << " frames)\n";
            return 1;
        }
        std::cout << "replay of " << file << ": " << frames << " frames, hash " << hash
                  << " as recorded\n";
        return 0;
    } catch (const engine::ContentError& e) {
        // Faulty content gives 2, as a refused file does, which leaves 1 to mean that the replay
        // differed.
        std::cerr << e.what() << "\n";
        return 2;
    }
}

}  // namespace app
