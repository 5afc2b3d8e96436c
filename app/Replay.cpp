#include "app/Replay.h"

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "app/StateHash.h"
#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Content.h"
#include "engine/core/Prefs.h"
#include "engine/input/Input.h"

namespace app {

namespace {

using Json = nlohmann::json;
using Event = engine::InputSystem::Event;
constexpr float kFrame = driver::ScriptDriver::kFrameSeconds;
constexpr int kFormat = 1;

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
    }
    return "?";
}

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
            j["key"] = engine::KeyName(static_cast<engine::Key>(e.code)), j["down"] = e.down;
            break;
        case Event::Type::Wheel:
            j["delta"] = e.delta;
            break;
        case Event::Type::Touch:
            j["touch"] = e.code, j["down"] = e.down, j["x"] = e.position.x, j["y"] = e.position.y;
            break;
    }
    return j;
}

struct BadFile {
    std::string pointer, reason;
};

const Json& Need(const Json& obj, const char* key, const std::string& at) {
    if (!obj.contains(key)) throw BadFile{at, std::string("\"") + key + "\" is missing"};
    return obj[key];
}
double Number(const Json& obj, const char* key, const std::string& at) {
    const Json& v = Need(obj, key, at);
    if (!v.is_number()) throw BadFile{at + "/" + key, "expected a number"};
    return v.get<double>();
}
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

struct Step {
    std::int64_t frame = 0;
    bool isCommand = false;
    std::string command;
    Event input;
};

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
        std::string name =
            from == std::string::npos
                ? ""
                : s.command.substr(from, s.command.find_first_of(" \t", from) - from);
        if (!driver::ScriptDriver::IsRecordedCommand(name))
            throw BadFile{at + "/command", "'" + name + "' is not a command a session records"};
        return s;
    }
    const Json& type = Need(j, "input", at);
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
    } else {
        throw BadFile{at + "/input", "expected move, button, key, wheel or touch"};
    }
    return s;
}

}  // namespace

struct SessionRecorder::Impl {
    engine::World& world;
    std::string path;
    Json doc;
    Json events = Json::array();
};

SessionRecorder::SessionRecorder(engine::World& world, std::string path, std::uint64_t seed,
                                 std::string contentDir)
    : impl_(new Impl{world, std::move(path), Json::object()}) {
    Json prefs = Json::object();
    for (const auto& [key, value] : engine::Prefs::Store().values()) prefs[key] = value;
    impl_->doc = {{"ragtag_session", kFormat},
                  {"seed", seed},
                  {"content", contentDir},
                  {"screen", {engine::Screen::width(), engine::Screen::height()}},
                  {"prefs", prefs}};
    Impl* impl = impl_.get();
    if (auto* input = world.system<engine::InputSystem>())
        input->SetObserver([impl](const Event& e) {
            impl->events.push_back(EventJson(impl->world.time().frameCount, e));
        });
}

SessionRecorder::~SessionRecorder() {
    if (auto* input = impl_->world.system<engine::InputSystem>()) input->SetObserver(nullptr);
}

void SessionRecorder::Listen(driver::ScriptDriver& d) {
    d.SetActionListener([this](const std::string& line) { Command(line); });
}

void SessionRecorder::Command(const std::string& line) {
    impl_->events.push_back({{"frame", impl_->world.time().frameCount}, {"command", line}});
}

bool SessionRecorder::Finish(std::string* error) {
    Json doc = impl_->doc;
    doc["frames"] = impl_->world.time().frameCount;
    doc["hash"] = HashText(StateHash(impl_->world));
    doc["events"] = impl_->events;
    std::ofstream out(impl_->path, std::ios::binary | std::ios::trunc);
    out << doc.dump(1) << "\n";
    out.close();
    if (!out) {
        *error = "cannot write " + impl_->path;
        return false;
    }
    return true;
}

int ReplayMain(const std::string& file, const std::optional<std::string>& contentDir,
               const std::function<std::string(const std::optional<std::string>&)>& findContent) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "ragtag: cannot read recorded session " << file << "\n";
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    Json doc = Json::parse(text.str(), nullptr, false);
    std::uint64_t seed = 0;
    std::string recordedHash, content;
    std::int64_t frames = 0;
    std::vector<Step> steps;
    auto prefs = std::make_unique<engine::PreferenceStore>();
    int width = 0, height = 0;
    try {
        if (doc.is_discarded()) throw BadFile{"", "not valid JSON"};
        if (!doc.is_object()) throw BadFile{"", "expected a recorded session (an object)"};
        if (Whole(doc, "ragtag_session", "") != kFormat)
            throw BadFile{"/ragtag_session", "unknown format"};
        const Json& s = Need(doc, "seed", "");
        if (!s.is_number_unsigned()) throw BadFile{"/seed", "expected a whole number"};
        seed = s.get<std::uint64_t>();
        frames = Whole(doc, "frames", "");
        if (frames < 0) throw BadFile{"/frames", "must not be negative"};
        const Json& h = Need(doc, "hash", "");
        if (!h.is_string()) throw BadFile{"/hash", "expected the hash text"};
        recordedHash = h.get<std::string>();
        const Json& c = Need(doc, "content", "");
        if (!c.is_string()) throw BadFile{"/content", "expected a folder"};
        content = c.get<std::string>();
        const Json& screen = Need(doc, "screen", "");
        if (!screen.is_array() || screen.size() != 2 || !screen[0].is_number_integer() ||
            !screen[1].is_number_integer())
            throw BadFile{"/screen", "expected [width, height]"};
        width = screen[0].get<int>();
        height = screen[1].get<int>();
        const Json& p = Need(doc, "prefs", "");
        if (!p.is_object()) throw BadFile{"/prefs", "expected an object of integers"};
        for (const auto& [key, value] : p.items()) {
            if (!value.is_number_integer() || value.get<std::int64_t>() != value.get<int>())
                throw BadFile{"/prefs/" + key, "expected a 32-bit integer"};
            prefs->SetInt(key, value.get<int>());
        }
        const Json& ev = Need(doc, "events", "");
        if (!ev.is_array()) throw BadFile{"/events", "expected a list"};
        for (std::size_t i = 0; i < ev.size(); ++i) {
            steps.push_back(ParseStep(ev[i], "/events/" + std::to_string(i)));
            if (i && steps[i].frame < steps[i - 1].frame)
                throw BadFile{"/events/" + std::to_string(i) + "/frame",
                              "events must be in frame order"};
            if (steps[i].frame >= frames && !(steps[i].isCommand && steps[i].frame == frames))
                throw BadFile{"/events/" + std::to_string(i) + "/frame",
                              "after the session's last frame"};
        }
    } catch (const BadFile& b) {
        std::cerr << "ragtag: " << file << ": " << (b.pointer.empty() ? "/" : b.pointer) << ": "
                  << b.reason << "\n";
        return 2;
    }

    engine::Prefs::Install(std::move(prefs));
    engine::Audio::Install(engine::MakeNullAudioBackend());
    engine::Screen::SetSize(width, height);
    try {
        engine::World world({contentDir ? findContent(contentDir) : content, seed});
        world.content()->ValidateAll();
        world.LoadSceneNow(0);
        std::ostringstream out, err;
        driver::ScriptDriver d(world, file, out, err);
        auto* input = world.system<engine::InputSystem>();
        std::size_t next = 0;
        for (std::int64_t frame = 0; frame <= frames; ++frame) {
            for (; next < steps.size() && steps[next].frame == frame; ++next) {
                if (!steps[next].isCommand) {
                    input->Queue(steps[next].input);
                } else if (d.RunLine(steps[next].command, static_cast<int>(next)) ==
                           driver::kScriptError) {
                    std::cerr << err.str();
                    return 2;
                }
            }
            if (frame < frames) world.RunFrame(kFrame);
        }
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
        std::cerr << e.what() << "\n";
        return 2;
    }
}

}  // namespace app
