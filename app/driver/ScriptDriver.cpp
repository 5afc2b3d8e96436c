#include "app/driver/ScriptDriver.h"

#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>

#include "app/driver/PathEval.h"
#include "app/driver/UiActions.h"
#include "engine/adsdk/AdNetworks.h"
#include "engine/core/Application.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"

namespace driver {

using engine::Component;
using engine::Entity;

namespace {

struct Failed {
    int code;
    std::string message;
};

[[noreturn]] void Fail(int code, const std::string& message) {
    throw Failed{code, message};
}
[[noreturn]] void Error(const std::string& message) {
    Fail(kScriptError, message);
}

std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits off the first word.
std::pair<std::string, std::string> Head(const std::string& s) {
    std::string t = Trim(s);
    std::size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) return {t, ""};
    return {t.substr(0, sp), Trim(t.substr(sp + 1))};
}

double Number(const std::string& text, const char* what) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v))
        Error(std::string(what) + " must be a number, got '" + text + "'");
    return v;
}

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

bool IsNumericType(const engine::TypeDesc* t) {
    using K = engine::TypeDesc::Kind;
    return t && (t->kind == K::Float || t->kind == K::Int || t->kind == K::Vec2 ||
                 t->kind == K::Vec3 || t->kind == K::Color || t->kind == K::Quat);
}

}  // namespace

ScriptDriver::ScriptDriver(engine::World& world, std::string scriptName, std::ostream& out,
                           std::ostream& err)
    : world_(world), name_(std::move(scriptName)), out_(out), err_(err) {}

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
    if (line.empty() || line[0] == '#') return kScriptOk;
    auto [command, rest] = Head(line);
    try {
        Execute(command, rest);
        if (onAction_ && (command == "click" || command == "call" || command == "set" ||
                          command == "del" || command == "ads" || command == "adoutcome"))
            onAction_(line);
    } catch (const Failed& f) {
        err_ << name_ << ":" << lineNumber << ": " << f.message << "\n";
        return f.code;
    } catch (const PathError& e) {
        err_ << name_ << ":" << lineNumber << ": " << e.reason << "\n";
        return kScriptError;
    }
    return kScriptOk;
}

void ScriptDriver::Step() {
    world_.RunFrame(kFrameSeconds);
    if (frameHook_) frameHook_();
}

void ScriptDriver::Frames(long n) {
    for (long i = 0; i < n && !engine::Application::isQuitting(); ++i) Step();
}

void ScriptDriver::Execute(const std::string& command, const std::string& rest) {
    if (command == "wait") {
        double s = Number(rest, "wait");
        if (s < 0) Error("wait must not be negative");
        Frames(std::lround(std::ceil(s * 60.0 - 1e-6)));
    } else if (command == "frames") {
        double n = Number(rest, "frames");
        if (n < 0 || n != std::floor(n)) Error("frames must be a whole number");
        Frames(static_cast<long>(n));
    } else if (command == "click") {
        Click(rest);
    } else if (command == "call") {
        Call(rest);
    } else if (command == "set") {
        Set(rest);
    } else if (command == "del") {
        if (rest.rfind("prefs:", 0) != 0 || rest.size() == 6) Error("del takes prefs:KEY");
        engine::Prefs::DeleteKey(rest.substr(6));
    } else if (command == "tap" || command == "press") {
        auto [xs, ys] = Head(rest);
        float x = static_cast<float>(Number(xs, "x"));
        float y = static_cast<float>(Number(ys, "y"));
        if (command == "tap")
            Tap(x, y);
        else
            PressAt(ReferenceToScreen({x, y}));
    } else if (command == "release") {
        if (!rest.empty()) Error("release takes no argument");
        Release();
    } else if (command == "tapworld") {
        auto [xs, zs] = Head(rest);
        engine::Vec3 world{static_cast<float>(Number(xs, "x")), 0,
                           static_cast<float>(Number(zs, "z"))};
        engine::Vec2 screen;
        if (!WorldToScreen(world, &screen)) Error("tapworld: no active camera sees that point");
        Tap(ScreenToReference(screen).x, ScreenToReference(screen).y);
    } else if (command == "key") {
        if (!QueueKeyByName(rest)) Error("unknown key '" + rest + "'");
    } else if (command == "print") {
        bool numeric = false;
        std::vector<float> nums;
        out_ << rest << " = " << Evaluate(rest, &numeric, &nums) << "\n";
    } else if (command == "expect") {
        auto [expr, expected] = Head(rest);
        std::string got;
        if (!Matches(expr, expected, &got))
            Fail(kExpectationFailed, "expected " + expected + ", got " + got);
    } else if (command == "until") {
        auto [expr, tail] = Head(rest);
        std::size_t sp = tail.find_last_of(" \t");
        if (sp == std::string::npos) Error("until takes EXPR VALUE SECONDS");
        std::string expected = Trim(tail.substr(0, sp));
        double seconds = Number(Trim(tail.substr(sp + 1)), "until's time limit");
        long limit = std::lround(std::ceil(seconds * 60.0 - 1e-6));
        std::string got;
        for (long frame = 0;; ++frame) {
            if (Matches(expr, expected, &got)) break;
            if (frame >= limit || engine::Application::isQuitting())
                Fail(kExpectationFailed, "expected " + expected + ", got " + got);
            Step();
        }
    } else if (command == "ads" || command == "adoutcome") {
        Ads(command, rest);
    } else if (command == "screenshot") {
        if (rest.empty()) Error("screenshot takes a file name");
        std::string why;
        if (!HasScreen())
            err_ << "ragtag: screenshot " << rest << " skipped: no window in a headless run\n";
        else if (!Screenshot(rest, &why))
            Error("screenshot " + rest + ": " + why);
    } else {
        Error("unknown command '" + command + "'");
    }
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
        for (Outcome o : {Outcome::Closed, Outcome::Earned, Outcome::FailShow, Outcome::Finished,
                          Outcome::Skipped, Outcome::Failed})
            if (OutcomeByName(*advert, OutcomeName(o)))
                names += std::string(names.empty() ? "" : ", ") + OutcomeName(o);
        Error(std::string(AdvertName(*advert)) + " ends " + names + ", not '" + value + "'");
    }
    SetNextOutcome(*advert, *outcome);
}

std::string ScriptDriver::Evaluate(const std::string& expr, bool* numeric,
                                   std::vector<float>* numbers) {
    *numeric = false;
    PathEval eval(world_);
    auto prefixed = [&](const char* prefix) -> std::string {
        std::size_t n = std::char_traits<char>::length(prefix);
        return expr.compare(0, n, prefix) == 0 ? expr.substr(n) : std::string();
    };
    auto numberText = [&](std::vector<float> v) {
        *numeric = true;
        *numbers = v;
        std::string s;
        for (float f : v) s += (s.empty() ? "" : " ") + engine::FormatFloat(f);
        return s;
    };
    if (expr == "scene") return std::to_string(world_.sceneIndex());
    if (auto key = prefixed("prefs:"); !key.empty()) {
        if (!engine::Prefs::HasKey(key)) return "none";
        return std::to_string(engine::Prefs::GetInt(key));
    }
    if (auto type = prefixed("count:"); !type.empty()) {
        const engine::ComponentInfo* info = engine::Registry::FindComponent(type);
        if (!info) Error("unknown type '" + type + "'");
        std::size_t n = 0;
        for (Component* c : world_.FindObjectsOfType(*info)) n += c->enabled() ? 1 : 0;
        return std::to_string(n);
    }
    struct Probe {
        const char* prefix;
        int kind;
    };
    for (Probe p : {Probe{"text:", 0},
                    {"scale:", 1},
                    {"localy:", 2},
                    {"alpha:", 3},
                    {"active:", 4},
                    {"pos:", 5}}) {
        std::string target = prefixed(p.prefix);
        if (target.empty()) continue;
        Place place = eval.ResolveTarget(target);
        Entity* e = place.AsEntity();
        switch (p.kind) {
            case 0: {
                std::string text;
                if (!LabelText(*e, &text)) Error("'" + e->name + "' has no label");
                return text;
            }
            case 1:
                return numberText({e->transform().localScale().x});
            case 2:
                return numberText({e->transform().localPosition().y});
            case 3: {
                float a = 0;
                if (!AlphaOf(*e, &a)) Error("'" + e->name + "' has nothing with an alpha");
                return numberText({a});
            }
            case 4:
                return e->activeInHierarchy() ? "true" : "false";
            default: {
                engine::Vec3 v = e->transform().position();
                return numberText({v.x, v.y, v.z});
            }
        }
    }
    Place place = eval.Resolve(expr);
    std::string text = eval.Format(place);
    if (place.isCount || IsNumericType(place.type)) {
        *numeric = true;
        *numbers = Numbers(text);
    }
    return text;
}

bool ScriptDriver::Matches(const std::string& expr, const std::string& expected, std::string* got) {
    bool numeric = false;
    std::vector<float> nums;
    *got = Evaluate(expr, &numeric, &nums);
    if (numeric) {
        std::vector<float> want = Numbers(expected);
        if (!want.empty() && want.size() == nums.size()) {
            for (std::size_t i = 0; i < want.size(); ++i)
                if (!(std::fabs(want[i] - nums[i]) <= 1e-4f)) return false;
            return true;
        }
    }
    return *got == expected;
}

void ScriptDriver::Call(const std::string& rest) {
    auto [path, arg] = Head(rest);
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
    if (!p.type || p.isCount) Error("'" + path + "' is not a field");
    std::string err;
    if (!p.type->Parse(p.address, value, &err)) Error(err);
    // The component hears of the write: `enabled` delivers its hooks, the rest OnValidate.
    if (!p.owner) return;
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

void ScriptDriver::Tap(float x, float y) {
    PressAt(ReferenceToScreen({x, y}));
    Frames(1);
    Release();
    Frames(1);
}

}  // namespace driver
