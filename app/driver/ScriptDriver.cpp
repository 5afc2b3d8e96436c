/*
 * Runs a text script against the game, one command a line, by queueing input, writing registered
 * values and simulating frames. Run hands lines to RunLine, which looks the first word up in
 * kCommands and calls that entry's method with the rest. Failures travel as thrown Failed or
 * PathError values, which RunLine turns into a message and an exit code. Commands that run frames
 * meet in Step, where the world is advanced. Print, expect and until read through Evaluate, and
 * the last two compare through ParseTest and Matches.
 */
#include "app/driver/ScriptDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "app/driver/PathEval.h"
#include "app/driver/UiActions.h"
#include "engine/adsdk/AdNetworks.h"
#include "engine/core/Application.h"
#include "engine/core/Clipboard.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Layout.h"

namespace driver {

using engine::Component;
using engine::Entity;

namespace {

// Carries the exit code and message of a failed command from any depth up to RunLine. It does not
// derive from std::exception, so a handler for that type would not stop it.
struct Failed {
    int code;
    std::string message;
};

// Does not return, so callers need no else after it. Helpers that use it belong under RunLine or
// FramesAsked, which catch what it throws.
[[noreturn]] void Fail(int code, const std::string& message) {
    throw Failed{code, message};
}
[[noreturn]] void Error(const std::string& message) {
    Fail(kScriptError, message);
}

// Carriage returns go too, because getline leaves one at the end of a line with Windows line ends.
// Text of blanks alone gives an empty string.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits off the first word.
std::pair<std::string, std::string> Head(const std::string& s) {
    // The rest is trimmed at its ends but keeps its inner spacing. A single word gives an empty
    // rest.
    std::string t = Trim(s);
    std::size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) return {t, ""};
    return {t.substr(0, sp), Trim(t.substr(sp + 1))};
}

// The whole text has to be one finite number: "5x", an empty text, inf and nan all end the command
// with an error that names the argument through `what`.
double Number(const std::string& text, const char* what) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v))
        Error(std::string(what) + " must be a number, got '" + text + "'");
    return v;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::int64_t SecondsAsFrames(const std::string& text, const char* what);

// A drag moves over at least one frame, so that its pointer is seen moving.
std::int64_t DragFrames(const std::string& seconds) {
    // Negative times are refused here because SecondsAsFrames turns them into 0, which the minimum
    // below would make a one-frame drag.
    if (Number(seconds, "drag's time") < 0) Error("drag's time must not be negative");
    return std::max<std::int64_t>(1, SecondsAsFrames(seconds, "drag's time"));
}

// One word that is not a number empties the whole result. Matches takes an empty list as a sign to
// compare text instead.
std::vector<float> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<float> out;
    for (std::string w; in >> w;) {
        char* end = nullptr;
        float v = std::strtof(w.c_str(), &end);
        if (*end) return {};
        out.push_back(v);
    }
    return out;
}

// Numbers compare equal within this.
constexpr float kTolerance = 1e-4f;

// One finite number, the whole text.
bool OneNumber(const std::string& text, double* out) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Counts of frames are 64-bit, like the game's frame counter: the first count a double can
// hold that does not fit.
constexpr double kNoFrameCount = 9223372036854775808.0;  // 2^63

// `frames N`: a whole number of frames that fits the count.
std::int64_t WholeFrames(const std::string& text) {
    double n = Number(text, "frames");
    if (n < 0 || n != std::floor(n)) Error("frames must be a whole number");
    // Refused before the cast, since converting a double of 2^63 or more to a signed 64-bit
    // integer is undefined.
    if (n >= kNoFrameCount) Error("frames " + text + " is more frames than a count holds");
    return static_cast<std::int64_t>(n);
}

// Seconds of `wait` and of `until`'s time limit as frames, rounded up; a time too long for
// the count is refused (negative times are the caller's to judge: 0 frames here).
std::int64_t SecondsAsFrames(const std::string& text, const char* what) {
    double s = Number(text, what);
    // Frames are sixtieths of a second. The small deduction keeps rounding noise in the product
    // from adding a frame: 0.5 s is 30 frames, while 0.51 s comes to 30.6 and becomes 31.
    double frames = std::ceil(s * 60.0 - 1e-6);
    if (frames >= kNoFrameCount)
        Error(std::string(what) + " " + text + " s is more frames than a count holds");
    return frames > 0 ? static_cast<std::int64_t>(frames) : 0;
}

// Kinds whose formatted text Evaluate reads back as numbers, to be compared within the tolerance;
// other kinds compare as text.
bool IsNumericType(const engine::TypeDesc* t) {
    using K = engine::TypeDesc::Kind;
    return t && (t->kind == K::Float || t->kind == K::Int || t->kind == K::Vec2 ||
                 t->kind == K::Vec3 || t->kind == K::Color || t->kind == K::Quat);
}

}  // namespace

// The one list of commands: the driver runs a line by its name here, and a recorded session
// keeps exactly the lines marked recorded (those that act on the game without input).
const ScriptDriver::Command ScriptDriver::kCommands[] = {
    {"wait", false, &ScriptDriver::Wait},
    {"frames", false, &ScriptDriver::RunFrames},
    {"click", true, &ScriptDriver::Click},
    {"call", true, &ScriptDriver::Call},
    {"set", true, &ScriptDriver::Set},
    {"del", true, &ScriptDriver::Del},
    {"tap", false, &ScriptDriver::TapCommand},
    {"press", false, &ScriptDriver::Press},
    {"pressworld", false, &ScriptDriver::PressWorld},
    {"release", false, &ScriptDriver::ReleaseCommand},
    {"tapworld", false, &ScriptDriver::TapWorld},
    {"move", false, &ScriptDriver::MoveCommand},
    {"moveworld", false, &ScriptDriver::MoveWorld},
    {"drag", false, &ScriptDriver::DragCommand},
    {"dragworld", false, &ScriptDriver::DragWorld},
    {"key", false, &ScriptDriver::Key},
    {"type", false, &ScriptDriver::Type},
    {"wheel", false, &ScriptDriver::Wheel},
    {"print", false, &ScriptDriver::Print},
    {"expect", false, &ScriptDriver::Expect},
    {"until", false, &ScriptDriver::Until},
    {"ads", true, &ScriptDriver::AdsReady},
    {"adoutcome", true, &ScriptDriver::AdOutcome},
    {"screenshot", false, &ScriptDriver::ScreenshotCommand},
    {"clipboard", true, &ScriptDriver::ClipboardCommand},
    {"pictures", false, &ScriptDriver::PicturesCommand},
    {"replay", false, &ScriptDriver::ReplayCommand},
};

const ScriptDriver::Command* ScriptDriver::FindCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

bool ScriptDriver::IsRecordedCommand(const std::string& command) {
    const Command* c = FindCommand(command);
    return c && c->recorded;
}

ScriptDriver::ScriptDriver(engine::World& world, std::string scriptName, std::ostream& out,
                           std::ostream& err)
    : world_(world), name_(std::move(scriptName)), out_(out), err_(err) {}

// Stops at the first line that fails and returns its code. Blank and comment lines are counted
// too, so that the numbers in messages agree with the script's own lines. A game that quits ends
// the script early as a success.
int ScriptDriver::Run(std::istream& script) {
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        ++number;
        int code = RunLine(line, number);
        if (code != kScriptOk) return code;
        if (engine::Application::isQuitting()) break;
    }
    return kScriptOk;
}

int ScriptDriver::RunLine(const std::string& raw, int lineNumber) {
    std::string line = Trim(raw);
    // Only whole-line comments exist: a # further along belongs to the command's argument.
    if (line.empty() || line[0] == '#') return kScriptOk;
    auto [command, rest] = Head(line);
    try {
        const Command* c = FindCommand(command);
        if (!c) Error("unknown command '" + command + "'");
        (this->*(c->run))(rest);
        // Reached only when the command has not thrown, so a failed line is not passed on. The
        // hook gets the trimmed line, command word included.
        if (onAction_ && c->recorded) onAction_(line);
    } catch (const Failed& f) {
        err_ << name_ << ":" << lineNumber << ": " << f.message << "\n";
        return f.code;
    } catch (const PathError& e) {
        // A path that names nothing is an error of the script, not a failed expectation, even
        // inside expect or until.
        err_ << name_ << ":" << lineNumber << ": " << e.reason << "\n";
        return kScriptError;
    }
    return kScriptOk;
}

namespace {
// A function-local static exists from its first use, whatever the order in which other statics are
// set up. The one handler serves every ScriptDriver in the process.
ScriptDriver::ReplayHandler& ReplayHandlerSlot() {
    static ScriptDriver::ReplayHandler handler;
    return handler;
}
}  // namespace

void ScriptDriver::SetReplayHandler(ReplayHandler handler) {
    ReplayHandlerSlot() = std::move(handler);
}

// The handler gets Step as a callback, so the frames it asks for run through this driver, frame
// hook included. What it leaves in `said` is the error message when it fails, and otherwise a line
// of output unless empty.
void ScriptDriver::ReplayCommand(const std::string& rest) {
    if (!ReplayHandlerSlot()) Error("this program keeps no replays");
    std::string said;
    const int code = ReplayHandlerSlot()(
        rest, [this] { Step(); }, &said);
    if (code != kScriptOk) Fail(code, said);
    if (!said.empty()) out_ << said << "\n";
}

void ScriptDriver::Step() {
    // Each frame has the same fixed length, and the hook runs after it, so it sees the state the
    // frame left.
    world_.RunFrame(kFrameSeconds);
    if (frameHook_) frameHook_();
}

// Tells how many frames a line asks for without running it, so its counts must follow the commands
// themselves. A drag of 0.5 seconds is 30 moves plus a press and a release frame, 32 in all. For
// until the answer is the time limit, which it may not use up. A malformed line gives nullopt, and
// a command not handled here gives 0.
std::optional<std::int64_t> ScriptDriver::FramesAsked(const std::string& raw) {
    auto [command, rest] = Head(raw);
    try {
        if (command == "tap") return 2;
        if (command == "drag" || command == "dragworld") {
            const std::vector<std::string> w = Words(rest);
            if (w.size() != 5) return std::nullopt;
            return DragFrames(w[4]) + 2;
        }
        if (command == "frames") return WholeFrames(rest);
        if (command == "wait") return SecondsAsFrames(rest, "wait");
        if (command == "until") {
            std::string tail = Head(rest).second;
            std::size_t sp = tail.find_last_of(" \t");
            if (sp == std::string::npos) return std::nullopt;
            return SecondsAsFrames(Trim(tail.substr(sp + 1)), "until's time limit");
        }
    } catch (const Failed&) {
        return std::nullopt;
    }
    return 0;
}

void ScriptDriver::Frames(std::int64_t n) {
    // Quitting is asked before each step, so a long wait ends with the game instead of running on.
    for (std::int64_t i = 0; i < n && !engine::Application::isQuitting(); ++i) Step();
}

void ScriptDriver::Wait(const std::string& rest) {
    if (Number(rest, "wait") < 0) Error("wait must not be negative");
    Frames(SecondsAsFrames(rest, "wait"));
}

void ScriptDriver::RunFrames(const std::string& rest) {
    Frames(WholeFrames(rest));
}

void ScriptDriver::Del(const std::string& rest) {
    if (rest.rfind("prefs:", 0) != 0 || rest.size() == 6) Error("del takes prefs:KEY");
    engine::Prefs::DeleteKey(rest.substr(6));
}

void ScriptDriver::TapCommand(const std::string& rest) {
    // One word is a target to tap; two are a point in reference coordinates.
    auto [xs, ys] = Head(rest);
    if (ys.empty() && !xs.empty()) {
        // An element by name: a press and release at its middle, as a finger would (what is
        // on top there takes it, be it a button, a text field or something covering them).
        PathEval eval(world_);
        Place p = eval.ResolveTarget(xs);
        engine::Entity* e = p.AsEntity();
        if (!e->activeInHierarchy()) Error("cannot tap '" + xs + "': it is not active");
        const engine::Rect r = engine::UI::RectOf(*e);
        Tap((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
        return;
    }
    Tap(static_cast<float>(Number(xs, "x")), static_cast<float>(Number(ys, "y")));
}

// The pointer is left down and no frame is asked for here, so a script needs its own frames and a
// release afterwards.
void ScriptDriver::Press(const std::string& rest) {
    auto [xs, ys] = Head(rest);
    float x = static_cast<float>(Number(xs, "x"));
    float y = static_cast<float>(Number(ys, "y"));
    PressAt(ReferenceToScreen({x, y}));
}

void ScriptDriver::PressWorld(const std::string& rest) {
    auto [xs, zs] = Head(rest);
    engine::Vec3 world{static_cast<float>(Number(xs, "x")), 0, static_cast<float>(Number(zs, "z"))};
    engine::Vec2 screen;
    if (!WorldToScreen(world, &screen)) Error("pressworld: no active camera sees that point");
    PressAt(screen);
}

void ScriptDriver::ReleaseCommand(const std::string& rest) {
    if (!rest.empty()) Error("release takes no argument");
    Release();
}

void ScriptDriver::TapWorld(const std::string& rest) {
    auto [xs, zs] = Head(rest);
    engine::Vec3 world{static_cast<float>(Number(xs, "x")), 0, static_cast<float>(Number(zs, "z"))};
    engine::Vec2 screen;
    if (!WorldToScreen(world, &screen)) Error("tapworld: no active camera sees that point");
    // Tap takes reference coordinates and converts them to the screen itself, so the projected
    // point is converted back first.
    Tap(ScreenToReference(screen).x, ScreenToReference(screen).y);
}

void ScriptDriver::MoveCommand(const std::string& rest) {
    auto [xs, ys] = Head(rest);
    float x = static_cast<float>(Number(xs, "x"));
    float y = static_cast<float>(Number(ys, "y"));
    engine::Input::QueuePointerMove(ReferenceToScreen({x, y}));
}

void ScriptDriver::MoveWorld(const std::string& rest) {
    auto [xs, zs] = Head(rest);
    engine::Vec3 world{static_cast<float>(Number(xs, "x")), 0, static_cast<float>(Number(zs, "z"))};
    engine::Vec2 screen;
    if (!WorldToScreen(world, &screen)) Error("moveworld: no active camera sees that point");
    engine::Input::QueuePointerMove(screen);
}

void ScriptDriver::DragCommand(const std::string& rest) {
    const std::vector<std::string> w = Words(rest);
    if (w.size() != 5) Error("drag takes X1 Y1 X2 Y2 SECONDS");
    auto at = [&](std::size_t i) {
        return ReferenceToScreen(
            {static_cast<float>(Number(w[i], "x")), static_cast<float>(Number(w[i + 1], "y"))});
    };
    // Both ends and the time are worked out before Drag begins, so a bad number fails with nothing
    // pressed.
    Drag(at(0), at(2), DragFrames(w[4]));
}

void ScriptDriver::DragWorld(const std::string& rest) {
    const std::vector<std::string> w = Words(rest);
    if (w.size() != 5) Error("dragworld takes X1 Z1 X2 Z2 SECONDS");
    engine::Vec2 from, to;
    auto see = [&](std::size_t i, engine::Vec2* screen) {
        engine::Vec3 world{static_cast<float>(Number(w[i], "x")), 0,
                           static_cast<float>(Number(w[i + 1], "z"))};
        if (!WorldToScreen(world, screen)) Error("dragworld: no active camera sees that point");
    };
    // Both ends are projected through the camera as it stands before the first frame. The pointer
    // then follows a straight line on the screen, even if the camera moves during the drag.
    see(0, &from);
    see(2, &to);
    Drag(from, to, DragFrames(w[4]));
}

void ScriptDriver::Key(const std::string& rest) {
    if (!QueueKeyByName(rest)) Error("unknown key '" + rest + "'");
}

void ScriptDriver::Type(const std::string& rest) {
    // As the platform's text input gives it: the field with the keyboard takes it.
    if (rest.empty()) Error("type takes the text to type");
    engine::Input::QueueText(rest);
}

void ScriptDriver::Wheel(const std::string& rest) {
    const double notches = Number(rest, "wheel's notches");
    if (!(std::fabs(notches) <= 1000)) Error("wheel takes notches from -1000 to 1000");
    engine::Input::QueueWheel(static_cast<float>(notches));
}

void ScriptDriver::Print(const std::string& rest) {
    out_ << rest << " = " << Evaluate(rest).text << "\n";
}

namespace {
std::string Expected(const std::string& op, const std::string& value) {
    return "expected " + (op.empty() ? value : op + " " + value);
}
}  // namespace

void ScriptDriver::Expect(const std::string& rest) {
    auto [expr, expected] = Head(rest);
    Test test = ParseTest(expected);
    std::string got;
    // A wrong value ends with its own code, so that a caller can tell it from a script that could
    // not be run.
    if (!Matches(expr, test, &got))
        Fail(kExpectationFailed, Expected(test.op, test.value) + ", got " + got);
}

void ScriptDriver::Until(const std::string& rest) {
    auto [expr, tail] = Head(rest);
    // The last word is the time limit and all before it is the test, so an expected text may hold
    // spaces: "Game over 5" waits up to 5 seconds for "Game over".
    std::size_t sp = tail.find_last_of(" \t");
    if (sp == std::string::npos) Error("until takes EXPR [OP] VALUE SECONDS");
    Test test = ParseTest(Trim(tail.substr(0, sp)));
    std::int64_t limit = SecondsAsFrames(Trim(tail.substr(sp + 1)), "until's time limit");
    std::string got;
    // The test comes before the first step, so a condition that already holds costs no frame and a
    // limit of 0 still tests once. With a limit of 60 the value is tested up to 61 times, after 0
    // to 60 frames.
    for (std::int64_t frame = 0;; ++frame) {
        if (Matches(expr, test, &got)) break;
        if (frame >= limit || engine::Application::isQuitting())
            Fail(kExpectationFailed, Expected(test.op, test.value) + ", got " + got);
        Step();
    }
}

void ScriptDriver::AdsReady(const std::string& rest) {
    Ads("ads", rest);
}

void ScriptDriver::AdOutcome(const std::string& rest) {
    Ads("adoutcome", rest);
}

void ScriptDriver::ScreenshotCommand(const std::string& rest) {
    if (rest.empty()) Error("screenshot takes a file name");
    std::string why;
    // Without a window the picture is skipped with a note and the line still succeeds, so one
    // script can serve headless and windowed runs.
    if (!HasScreen())
        err_ << "ragtag: screenshot " << rest << " skipped: no window in a headless run\n";
    else if (!Screenshot(rest, &why))
        Error("screenshot " + rest + ": " + why);
}

// `clipboard TEXT`: the clipboard holds TEXT, as if the player had copied it elsewhere.
void ScriptDriver::ClipboardCommand(const std::string& rest) {
    engine::Clipboard::SetText(rest);
}

void ScriptDriver::PicturesCommand(const std::string& rest) {
    if (rest.empty()) Error("pictures takes a folder");
    std::string why;
    if (!HasScreen())
        err_ << "ragtag: pictures " << rest << " skipped: no window in a headless run\n";
    else if (!WritePictures(rest, &why))
        Error("pictures " + rest + ": " + why);
}

// The simulated advertising networks: `ads NET ADVERT ready|none` and
// `adoutcome NET ADVERT OUTCOME`.
void ScriptDriver::Ads(const std::string& command, const std::string& rest) {
    using namespace engine::adsdk;
    std::istringstream in(rest);
    std::string net, advertName, value, extra;
    in >> net >> advertName >> value;
    const char* usage =
        command == "ads" ? "ads takes NET ADVERT ready|none" : "adoutcome takes NET ADVERT OUTCOME";
    // An empty value means fewer than three words were given; a fourth word is refused as well.
    if (value.empty() || (in >> extra)) Error(usage);
    if (net != "1" && net != "2") Error("NET is 1 or 2, got '" + net + "'");
    std::optional<Advert> advert = AdvertByName(net == "1" ? 1 : 2, advertName);
    if (!advert)
        Error(net == "1"
                  ? "network 1 has the adverts interstitial and rewarded, not '" + advertName + "'"
                  : "network 2 has the adverts video and rewardedVideo, not '" + advertName + "'");
    if (command == "ads") {
        if (value != "ready" && value != "none") Error(usage);
        SetAdvertReady(*advert, value == "ready");
        return;
    }
    std::optional<Outcome> outcome = OutcomeByName(*advert, value);
    if (!outcome) {
        std::string names;
        // Lists just the outcomes this advert can end with, by passing each name back through
        // OutcomeByName.
        for (Outcome o : {Outcome::Closed, Outcome::Earned, Outcome::FailShow, Outcome::Finished,
                          Outcome::Skipped, Outcome::Failed})
            if (OutcomeByName(*advert, OutcomeName(o)))
                names += std::string(names.empty() ? "" : ", ") + OutcomeName(o);
        Error(std::string(AdvertName(*advert)) + " ends " + names + ", not '" + value + "'");
    }
    SetNextOutcome(*advert, *outcome);
}

ScriptDriver::Value ScriptDriver::Evaluate(const std::string& expr) {
    Value out;
    PathEval eval(world_);
    // Gives what follows the prefix, or nothing when the prefix is missing or stands alone. A bare
    // "prefs:" therefore falls through and is read as a path.
    auto prefixed = [&](const char* prefix) -> std::string {
        std::size_t n = std::char_traits<char>::length(prefix);
        return expr.compare(0, n, prefix) == 0 ? expr.substr(n) : std::string();
    };
    auto numbers = [&](std::vector<float> v) {
        out.numeric = true;
        out.numbers = v;
        for (float f : v) out.text += (out.text.empty() ? "" : " ") + engine::FormatFloat(f);
        return out;
    };
    auto text = [&](std::string t) {
        out.text = std::move(t);
        return out;
    };
    if (expr == "scene") return text(std::to_string(world_.sceneIndex()));
    // The world's clock: the scale it runs at, the speed it kept, its simulated frames.
    if (expr == "timescale") return numbers({world_.time().timeScale});
    if (expr == "speedreached") {
        const engine::TimeState& t = world_.time();
        // With a time scale of 4 and a shortfall of 1.5 this reads 2.5; a shortfall above the
        // scale reads 0.
        return numbers({std::max(0.0f, t.timeScale - t.shortfall)});
    }
    // Given as text so that equality compares every digit; a float cannot hold each whole number
    // above 16777216.
    if (expr == "simframes") return text(std::to_string(world_.time().simulatedFrames));
    if (auto key = prefixed("prefs:"); !key.empty()) {
        // A missing key reads as the word none, which tells it from a stored 0.
        if (!engine::Prefs::HasKey(key)) return text("none");
        return text(std::to_string(engine::Prefs::GetInt(key)));
    }
    if (auto type = prefixed("count:"); !type.empty()) {
        const engine::ComponentInfo* info = engine::Registry::FindComponent(type);
        if (!info) Error("unknown type '" + type + "'");
        std::size_t n = 0;
        for (Component* c : world_.FindObjectsOfType(*info)) n += c->enabled() ? 1 : 0;
        return text(std::to_string(n));
    }
    enum class Probe { Text, Scale, LocalY, Alpha, Active, Pos, Vel, Rot };
    struct Prefix {
        const char* prefix;
        Probe probe;
    };
    // The first prefix with something after it decides. What follows goes through ResolveTarget,
    // so it may be an entity name, a Parent/Child path or a path to a component.
    for (Prefix p : {Prefix{"text:", Probe::Text},
                     {"scale:", Probe::Scale},
                     {"localy:", Probe::LocalY},
                     {"alpha:", Probe::Alpha},
                     {"active:", Probe::Active},
                     {"pos:", Probe::Pos},
                     {"vel:", Probe::Vel},
                     {"rot:", Probe::Rot}}) {
        std::string target = prefixed(p.prefix);
        if (target.empty()) continue;
        Place place = eval.ResolveTarget(target);
        Entity* e = place.AsEntity();
        switch (p.probe) {
            case Probe::Text: {
                std::string label;
                if (!LabelText(*e, &label)) Error("'" + e->name + "' has no label");
                return text(label);
            }
            case Probe::Scale:
                return numbers({e->transform().localScale().x});
            case Probe::LocalY:
                return numbers({e->transform().localPosition().y});
            case Probe::Alpha: {
                float a = 0;
                if (!AlphaOf(*e, &a)) Error("'" + e->name + "' has nothing with an alpha");
                return numbers({a});
            }
            case Probe::Active:
                return text(e->activeInHierarchy() ? "true" : "false");
            case Probe::Pos: {
                engine::Vec3 v = e->transform().position();
                return numbers({v.x, v.y, v.z});
            }
            case Probe::Vel: {
                // The body the target names, else the one on its entity.
                auto* body = dynamic_cast<engine::Rigidbody*>(place.component);
                if (!body) body = e->GetComponent<engine::Rigidbody>();
                if (!body) Error("'" + e->name + "' has no Rigidbody");
                engine::Vec3 v = body->velocity();
                return numbers({v.x, v.y, v.z});
            }
            case Probe::Rot: {
                // Each in [0, 360); a hair below 360 is 0, so that an upright entity reads 0.
                engine::Vec3 r = e->transform().eulerAngles();
                // The test for 0 also drops the sign of a negative zero.
                for (float* a : {&r.x, &r.y, &r.z})
                    if (360.0f - *a <= kTolerance || *a == 0) *a = 0;
                // Set before the call to numbers, which returns a copy of `out` as it is at that
                // moment.
                out.angles = true;
                return numbers({r.x, r.y, r.z});
            }
        }
    }
    Place place = eval.Resolve(expr);
    out.text = eval.Format(place);
    // The numbers are read back from the formatted text, so a comparison sees the value as it is
    // printed. Text that does not parse leaves the list empty, and Matches then compares text.
    if (place.isCount || IsNumericType(place.type)) {
        out.numeric = true;
        out.numbers = Numbers(out.text);
    }
    return out;
}

// Splits a test into operator and value: ">= 5" gives ">=" and "5", while a value alone gives an
// empty operator, meaning equal. Operators are compared with the whole first word, so ">" does not
// catch ">=".
ScriptDriver::Test ScriptDriver::ParseTest(const std::string& text) {
    static const char* const kOps[] = {">", "<", ">=", "<=", "!="};
    auto [first, after] = Head(text);
    for (const char* op : kOps) {
        if (first != op) continue;
        if (after.empty()) Error("'" + first + "' needs a value after it");
        double n = 0;
        // Ordering needs one number on this side, and Matches relies on that check; != also takes
        // text or several numbers.
        if (first != "!=" && !OneNumber(after, &n))
            Error("'" + first + "' compares with one number, got '" + after + "'");
        return {first, after};
    }
    // A word of comparison signs that is none of the operators, or an operator run into its
    // number, is a typo rather than a value to expect.
    if (!first.empty() && first.find_first_not_of("<>=!") == std::string::npos)
        Error("unknown comparison '" + first +
              "' (>, <, >=, <=, !=, or the value alone for equal)");
    // Catches ">=5": for ">" the sign that follows rules it out, and for ">=" the rest is a
    // number, so the message names the right operator. A text such as "<b>" passes as a plain
    // value.
    for (const char* op : kOps) {
        std::size_t n = std::char_traits<char>::length(op);
        double v = 0;
        if (first.size() > n && first.compare(0, n, op) == 0 &&
            first.find_first_of("<>=!", n) == std::string::npos && OneNumber(first.substr(n), &v))
            Error("put a space after '" + std::string(op) + "' in '" + first + "'");
    }
    return {"", text};
}

// Evaluates afresh on each call, which lets Until watch a value change, and hands back the text
// found even when the test fails, for the message.
bool ScriptDriver::Matches(const std::string& expr, const Test& test, std::string* got) {
    Value v = Evaluate(expr);
    *got = v.text;
    auto equal = [&] {
        if (v.numeric) {
            std::vector<float> want = Numbers(test.value);
            // Numbers are compared only when both sides have equally many; otherwise the text
            // decides.
            if (!want.empty() && want.size() == v.numbers.size()) {
                for (std::size_t i = 0; i < want.size(); ++i) {
                    float d = std::fabs(want[i] - v.numbers[i]);
                    if (v.angles) {
                        // Takes the shorter way round the circle: 1 and 359 differ by 358, which
                        // becomes 2, and -90 against 270 differs by 360, which becomes 0.
                        d = std::fmod(d, 360.0f);
                        d = std::min(d, 360.0f - d);
                    }
                    // Written this way round so that a NaN difference counts as unequal.
                    if (!(d <= kTolerance)) return false;
                }
                return true;
            }
        }
        return v.text == test.value;
    };
    if (test.op.empty()) return equal();
    if (test.op == "!=") return !equal();
    // Ordering: one number on each side; equal within the tolerance counts as equal.
    double wantD = 0, haveD = 0;
    OneNumber(test.value, &wantD);
    // Several numbers, or a text such as none, have no order, so every ordering test on them
    // fails.
    if (v.numeric ? v.numbers.size() != 1 : !OneNumber(v.text, &haveD)) return false;
    float want = static_cast<float>(wantD);
    float have = v.numeric ? v.numbers[0] : static_cast<float>(haveD);
    // A value of 5.00005 against 5 counts as the same, so it passes >= and <= but neither > nor <.
    bool same = std::fabs(want - have) <= kTolerance;
    if (test.op == ">") return have > want && !same;
    if (test.op == ">=") return have > want || same;
    if (test.op == "<") return have < want && !same;
    return have < want || same;  // <=
}

void ScriptDriver::Call(const std::string& rest) {
    auto [path, arg] = Head(rest);
    // The last dot parts the operation from its target, so the target may itself be a path:
    // "A.b.Run" calls Run on what "A.b" leads to.
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == path.size())
        Error("call takes Type.Operation or PATH.Operation");
    std::string opName = path.substr(dot + 1);
    PathEval eval(world_);
    Place target = eval.ResolveTarget(path.substr(0, dot));
    Component* c = target.component;
    if (!c) Error("'" + path.substr(0, dot) + "' is not a component");
    const engine::ComponentInfo* info = c->info();
    const engine::OperationInfo* op = info ? info->FindOperation(opName) : nullptr;
    if (!op) Error("unknown operation '" + opName + "' of " + (info ? info->name : "component"));
    engine::OpArg a;
    using engine::ArgKind;
    if (op->arg == ArgKind::None && !arg.empty()) Error(opName + " takes no argument");
    if (op->arg != ArgKind::None && arg.empty())
        Error(opName + " takes " + engine::ArgKindName(op->arg));
    std::string err;
    // The argument is parsed before the call, so one that does not parse never reaches the
    // operation. A string takes the rest of the line, inner spaces included.
    switch (op->arg) {
        case ArgKind::None:
            break;
        case ArgKind::Int:
            if (!engine::BuiltinDesc<int>().Parse(&a.i, arg, &err)) Error(err);
            break;
        case ArgKind::Float:
            if (!engine::BuiltinDesc<float>().Parse(&a.f, arg, &err)) Error(err);
            break;
        case ArgKind::Bool:
            if (!engine::BuiltinDesc<bool>().Parse(&a.b, arg, &err)) Error(err);
            break;
        case ArgKind::String:
            a.s = arg;
            break;
    }
    op->call(*c, a);
}

void ScriptDriver::Set(const std::string& rest) {
    auto [path, value] = Head(rest);
    if (path.rfind("prefs:", 0) == 0) {
        int v = 0;
        std::string err;
        if (path.size() == 6) Error("set prefs:KEY takes a key");
        if (!engine::BuiltinDesc<int>().Parse(&v, value, &err)) Error(err);
        engine::Prefs::SetInt(path.substr(6), v);
        return;
    }
    PathEval eval(world_);
    Place p = eval.Resolve(path);
    // Only a registered value can be written: an entity, a component or a list's count has no type
    // to parse the text with.
    if (!p.type || p.isCount) Error("'" + path + "' is not a field");
    std::string err;
    if (!p.type->Parse(p.address, value, &err)) Error(err);
    // The component hears of the write: `enabled` delivers its hooks, the rest OnValidate.
    if (!p.owner) return;
    // A list element comes with an owner but no field, so a write to one is followed by
    // OnValidate.
    if (p.field && p.field->afterWrite)
        p.field->afterWrite(p.owner);
    else
        p.owner->OnValidate();
}

void ScriptDriver::Click(const std::string& target) {
    PathEval eval(world_);
    Place p = eval.ResolveTarget(target);
    std::string why;
    if (!ClickButton(*p.AsEntity(), &why)) Error("cannot click '" + target + "': " + why);
}

// `frames` must be at least 1, which DragFrames ensures, or the division below would have no
// meaning. The press, each move and the release get a frame apiece, the frames + 2 that
// FramesAsked counts.
void ScriptDriver::Drag(engine::Vec2 from, engine::Vec2 to, std::int64_t frames) {
    PressAt(from);
    Frames(1);
    for (std::int64_t i = 1; i <= frames && !engine::Application::isQuitting(); ++i) {
        // Counting from 1 makes the last move land on the end point: 4 frames give 0.25, 0.5, 0.75
        // and 1.
        const float t = static_cast<float>(i) / static_cast<float>(frames);
        engine::Input::QueuePointerMove(from + (to - from) * t);
        Frames(1);
    }
    // Also reached when quitting cuts the loop short, so the press is still paired with a release.
    Release();
    Frames(1);
}

void ScriptDriver::Tap(float x, float y) {
    PressAt(ReferenceToScreen({x, y}));
    // The press gets a frame of its own before the release, so that the game can see the pointer
    // down and then up. FramesAsked counts on these two frames.
    Frames(1);
    Release();
    Frames(1);
}

}  // namespace driver
