/*
 * Turns controller JSON into a checked AnimatorController whose names are resolved to indices. The
 * Reflect functions bind JSON keys to members; Compile then runs the Check functions over the
 * filled record, and the first fault ends the load with its JSON path. A component field arrives
 * through ControllerDesc::Load, which reads an inline object itself and hands a path string to
 * LoadShared; AnimatorController::Load enters LoadShared without a component. Bone slots, clip
 * lengths and state indices come from Compile alone, so a controller must pass through it before
 * use.
 */
#include "engine/anim/AnimatorController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/Content.h"
#include "engine/core/ContentLoader.h"

namespace fs = std::filesystem;

namespace engine {

void AnimParameter::Reflect(RecordBuilder<AnimParameter>& r) {
    r.field("name", &AnimParameter::name)
        .field("type", &AnimParameter::type)
        .field("default", &AnimParameter::defaultValue);
}

void AnimKey::Reflect(RecordBuilder<AnimKey>& r) {
    r.field("time", &AnimKey::time).field("rotation", &AnimKey::rotation);
}

void AnimCurve::Reflect(RecordBuilder<AnimCurve>& r) {
    r.field("bone", &AnimCurve::bone).field("keys", &AnimCurve::keys);
}

void AnimClip::Reflect(RecordBuilder<AnimClip>& r) {
    r.field("name", &AnimClip::name)
        .field("loop", &AnimClip::loop)
        .field("curves", &AnimClip::curves);
}

void AnimState::Reflect(RecordBuilder<AnimState>& r) {
    r.field("name", &AnimState::name)
        .field("clip", &AnimState::clip)
        .field("speed", &AnimState::speed);
}

// fromState, toState and conditions have no JSON key: CheckTransitions derives them from the names
// read here.
void AnimTransition::Reflect(RecordBuilder<AnimTransition>& r) {
    r.field("from", &AnimTransition::from)
        .field("to", &AnimTransition::to)
        .field("when", &AnimTransition::when)
        .field("atEnd", &AnimTransition::atEnd)
        .field("duration", &AnimTransition::duration);
}

void AnimatorController::Reflect(RecordBuilder<AnimatorController>& r) {
    r.field("parameters", &AnimatorController::parameters)
        .field("default", &AnimatorController::defaultState)
        .field("states", &AnimatorController::states)
        .field("transitions", &AnimatorController::transitions)
        .field("clips", &AnimatorController::clips);
}

// Returns the first match by list position, or -1. Loading refuses empty and repeated names, so a
// hit in a loaded controller is unique.
int AnimatorController::FindState(std::string_view name) const {
    for (std::size_t i = 0; i < states.size(); ++i)
        if (states[i].name == name) return static_cast<int>(i);
    return -1;
}

int AnimatorController::FindParameter(std::string_view name) const {
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

// Stops the load at a place below the current JSON path, e.g. {"clips", "2", "name"}.
[[noreturn]] void FailAt(LoadContext& ctx, std::initializer_list<std::string> segments,
                         const std::string& reason) {
    // The scopes must still be alive when Fail runs, since each adds one segment to the path it
    // reports.
    std::vector<std::unique_ptr<LoadContext::PathScope>> scopes;
    for (const std::string& s : segments)
        scopes.push_back(std::make_unique<LoadContext::PathScope>(ctx, s));
    ctx.Fail(reason);
}

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

bool Finite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Besides checking, this computes each clip's length and builds c.bones, the slot list common to
// all clips. Slots count up from 0 in order of first appearance.
void CheckClips(AnimatorController& c, LoadContext& ctx) {
    for (std::size_t i = 0; i < c.clips.size(); ++i) {
        AnimClip& clip = c.clips[i];
        const std::string at = std::to_string(i);
        if (clip.name.empty()) FailAt(ctx, {"clips", at, "name"}, "a clip needs a name");
        for (std::size_t j = 0; j < i; ++j)
            if (c.clips[j].name == clip.name)
                FailAt(ctx, {"clips", at, "name"}, "a second clip named " + Quoted(clip.name));
        if (clip.curves.empty())
            FailAt(ctx, {"clips", at, "curves"}, "clip " + Quoted(clip.name) + " has no keys");
        clip.length = 0;
        for (std::size_t k = 0; k < clip.curves.size(); ++k) {
            AnimCurve& curve = clip.curves[k];
            const std::string ck = std::to_string(k);
            if (curve.bone.empty())
                FailAt(ctx, {"clips", at, "curves", ck, "bone"}, "a curve needs a bone name");
            for (std::size_t m = 0; m < k; ++m)
                if (clip.curves[m].bone == curve.bone)
                    FailAt(ctx, {"clips", at, "curves", ck, "bone"},
                           "bone " + Quoted(curve.bone) + " has a second curve in clip " +
                               Quoted(clip.name));
            if (curve.keys.empty())
                FailAt(ctx, {"clips", at, "curves", ck, "keys"},
                       "clip " + Quoted(clip.name) + " has no keys for bone " + Quoted(curve.bone));
            for (std::size_t n = 0; n < curve.keys.size(); ++n) {
                const AnimKey& key = curve.keys[n];
                const std::string kn = std::to_string(n);
                if (!std::isfinite(key.time) || key.time < 0)
                    FailAt(ctx, {"clips", at, "curves", ck, "keys", kn, "time"},
                           "a key time must be a number of seconds from 0");
                // Written as a negated greater-than so that equal times are refused too: 0.5 after
                // 0.5 fails. Neighbouring keys therefore have a span above zero between them.
                if (n > 0 && !(key.time > curve.keys[n - 1].time))
                    FailAt(ctx, {"clips", at, "curves", ck, "keys", kn, "time"},
                           "key times must increase (" + FormatFloat(key.time) + " after " +
                               FormatFloat(curve.keys[n - 1].time) + ")");
                if (!Finite(key.rotation))
                    FailAt(ctx, {"clips", at, "curves", ck, "keys", kn, "rotation"},
                           "a rotation needs finite angles");
            }
            // The longest curve sets the length: last keys at 0.4, 0.4 and 0.15 give 0.4. A clip
            // whose keys all stand at 0 has length 0.
            clip.length = std::max(clip.length, curve.keys.back().time);
            int slot = -1;
            // A bone met before keeps its slot. If the first clip animates UpperArm and the next
            // UpperArm and Forearm, both UpperArm curves get slot 0 and Forearm gets 1.
            for (std::size_t b = 0; b < c.bones.size(); ++b)
                if (c.bones[b] == curve.bone) slot = static_cast<int>(b);
            if (slot < 0) {
                slot = static_cast<int>(c.bones.size());
                c.bones.push_back(curve.bone);
            }
            curve.slot = slot;
        }
    }
}

void CheckParameters(AnimatorController& c, LoadContext& ctx) {
    for (std::size_t i = 0; i < c.parameters.size(); ++i) {
        const AnimParameter& p = c.parameters[i];
        const std::string at = std::to_string(i);
        if (p.name.empty()) FailAt(ctx, {"parameters", at, "name"}, "a parameter needs a name");
        // A leading '!' means negation in "when", so a parameter named "!Walk" could not be told
        // from the negation of Walk. front() relies on the empty check before it.
        if (p.name.front() == '!')
            FailAt(ctx, {"parameters", at, "name"}, "a parameter name cannot start with '!'");
        for (std::size_t j = 0; j < i; ++j)
            if (c.parameters[j].name == p.name)
                FailAt(ctx, {"parameters", at, "name"},
                       "a second parameter named " + Quoted(p.name));
        if (p.type == AnimParameterType::Trigger && p.defaultValue)
            FailAt(ctx, {"parameters", at, "default"},
                   "a trigger starts unset; only bools take a default");
    }
}

void CheckStates(AnimatorController& c, LoadContext& ctx) {
    if (c.states.empty()) FailAt(ctx, {"states"}, "a controller needs at least one state");
    for (std::size_t i = 0; i < c.states.size(); ++i) {
        AnimState& s = c.states[i];
        const std::string at = std::to_string(i);
        if (s.name.empty() || s.name == "*")
            FailAt(ctx, {"states", at, "name"}, "a state needs a name (other than \"*\")");
        for (std::size_t j = 0; j < i; ++j)
            if (c.states[j].name == s.name)
                FailAt(ctx, {"states", at, "name"}, "a second state named " + Quoted(s.name));
        const std::string& clip = s.clip.empty() ? s.name : s.clip;
        s.clipIndex = -1;
        // The loop needs no break on a match because CheckClips has already refused repeated clip
        // names.
        for (std::size_t k = 0; k < c.clips.size(); ++k)
            if (c.clips[k].name == clip) s.clipIndex = static_cast<int>(k);
        if (s.clipIndex < 0)
            FailAt(ctx, {"states", at, s.clip.empty() ? "name" : "clip"},
                   "state " + Quoted(s.name) + " plays no clip: there is no clip " + Quoted(clip));
        if (!std::isfinite(s.speed) || s.speed < 0)
            FailAt(ctx, {"states", at, "speed"}, "speed must not be negative");
    }
    c.defaultStateIndex = 0;
    if (!c.defaultState.empty()) {
        c.defaultStateIndex = c.FindState(c.defaultState);
        if (c.defaultStateIndex < 0)
            FailAt(ctx, {"default"}, "there is no state " + Quoted(c.defaultState));
    }
}

void CheckTransitions(AnimatorController& c, LoadContext& ctx) {
    for (std::size_t i = 0; i < c.transitions.size(); ++i) {
        AnimTransition& t = c.transitions[i];
        const std::string at = std::to_string(i);
        if (t.from == "*") {
            // -1 means any state here, but FindState also gives -1 for an unknown name. Only "*"
            // may leave it so, which is why the other branch fails on a negative result.
            t.fromState = -1;
        } else {
            t.fromState = c.FindState(t.from);
            if (t.fromState < 0)
                FailAt(ctx, {"transitions", at, "from"},
                       t.from.empty() ? "a transition needs \"from\": a state or \"*\""
                                      : "there is no state " + Quoted(t.from));
        }
        t.toState = c.FindState(t.to);
        if (t.toState < 0)
            FailAt(ctx, {"transitions", at, "to"},
                   t.to.empty() ? "a transition needs \"to\": a state"
                                : "there is no state " + Quoted(t.to));
        if (!std::isfinite(t.duration) || t.duration < 0)
            FailAt(ctx, {"transitions", at, "duration"}, "duration must not be negative");
        // With neither, the transition would have nothing to wait for and could fire on every
        // frame.
        if (t.when.empty() && !t.atEnd)
            FailAt(ctx, {"transitions", at}, "a transition needs \"when\" or \"atEnd\"");
        t.conditions.clear();
        for (std::size_t k = 0; k < t.when.size(); ++k) {
            const std::string& w = t.when[k];
            // With Walk as parameter 0 and Attack as trigger 1, "!Walk" becomes {0, false, false}
            // and "Attack" becomes {1, true, true}. An empty entry or a bare "!" gives an empty
            // name, which no parameter has, so it fails below.
            bool negated = !w.empty() && w.front() == '!';
            std::string name = negated ? w.substr(1) : w;
            int p = c.FindParameter(name);
            if (p < 0)
                FailAt(ctx, {"transitions", at, "when", std::to_string(k)},
                       "there is no parameter " + Quoted(name));
            bool trigger = c.parameters[p].type == AnimParameterType::Trigger;
            if (trigger && negated)
                FailAt(ctx, {"transitions", at, "when", std::to_string(k)},
                       "trigger " + Quoted(name) + " cannot be negated");
            t.conditions.push_back(AnimCondition{p, trigger, !negated});
        }
    }
}

// Checks a freshly read controller and resolves its names; ctx stands where it was read.
void Compile(AnimatorController& c, LoadContext& ctx) {
    // The order matters. CheckClips appends to bones, so they are cleared first. States look up
    // clips, and transitions look up states and parameters, so each lookup runs over names already
    // known to be unique. The warning flags come last because they need the final number of bones.
    c.bones.clear();
    CheckParameters(c, ctx);
    CheckClips(c, ctx);
    CheckStates(c, ctx);
    CheckTransitions(c, ctx);
    c.warnedMissingBone.assign(c.bones.size(), 0);
}

// Accepts segments of letters, digits, '_', '-', '.' and spaces, joined by '/'. Refusing empty,
// "." and ".." segments rules out a leading slash, double slashes and steps to a parent folder;
// backslashes and colons fail the character test.
bool IsSafeDataPath(std::string_view p) {
    if (p.empty()) return false;
    std::size_t start = 0;
    // The test is <= so that a trailing slash is noticed: for "rigs/" start becomes 5, equal to
    // the size, and the empty last segment is refused. For "rigs" start also becomes 5, past the
    // size of 4, and the loop ends.
    while (start <= p.size()) {
        std::size_t end = p.find('/', start);
        if (end == std::string_view::npos) end = p.size();
        std::string_view seg = p.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        for (char ch : seg)
            if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' ||
                  ch == '.' || ch == ' '))
                return false;
        start = end + 1;
    }
    return true;
}

// A fault of the path itself: at the component's field when content named it, else alone.
[[noreturn]] void PathFault(const LoadContext* field, std::string_view path,
                            const std::string& why) {
    if (field) field->Fail(why);
    throw ContentError("ragtag: controller '" + std::string(path) + "': " + why);
}

// Builds a new controller on each call; sharing comes from copying the returned pointer. Faults of
// the path go to field when there is one, while faults inside the file are reported through a
// context named after that file.
std::shared_ptr<const AnimatorController> LoadShared(Content& content, std::string_view path,
                                                     const LoadContext* field) {
    // "rigs/arm#/animator" splits into "rigs/arm" and "/animator". Without '#', or with nothing
    // after it, pointer stays empty and the whole document is the controller.
    std::string_view filePart = path, pointer;
    if (auto hash = path.find('#'); hash != std::string_view::npos) {
        filePart = path.substr(0, hash);
        pointer = path.substr(hash + 1);
        if (!pointer.empty() && pointer.front() != '/')
            PathFault(field, path, "the part after '#' must be a JSON pointer like \"/animator\"");
    }
    if (!IsSafeDataPath(filePart))
        PathFault(field, path,
                  "'" + std::string(path) +
                      "' is not a valid data file path (like \"rigs/humanoid#/animator\")");
    const std::string relative = std::string(filePart) + ".json";
    const std::string display = content.DisplayName(relative);
    const fs::path full = content.PathOf(relative);
    std::error_code ec;
    if (!fs::is_regular_file(full, ec))
        PathFault(field, path, "no data file '" + std::string(filePart) + "' (" + display + ")");

    LoadContext ctx(content, display);
    const Json doc = ReadContentJson(full.string(), ctx);

    // Walk the pointer, keeping each step on the JSON path so faults inside name it in full.
    std::vector<std::unique_ptr<LoadContext::PathScope>> scopes;
    // node points into doc, so doc must stay alive until the controller has been loaded from it.
    const Json* node = &doc;
    std::size_t pos = 0;
    // pos stands on the '/' before the next token: "/clips/2" gives "clips" with pos 0 and next 6,
    // then "2" with pos 6 and next 8.
    while (pos < pointer.size()) {
        std::size_t next = pointer.find('/', pos + 1);
        if (next == std::string_view::npos) next = pointer.size();
        std::string token;
        for (std::size_t i = pos + 1; i < next; ++i) {
            // JSON pointer escapes: "~0" is '~' and "~1" is '/'. Decoding in a single pass turns
            // "~01" into "~1", not into '/'. A '~' followed by something else is kept as it is.
            if (pointer[i] == '~' && i + 1 < next &&
                (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
                token += pointer[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += pointer[i];
            }
        }
        const Json* child = nullptr;
        if (node->is_object()) {
            auto it = node->find(token);
            if (it != node->end()) child = &*it;
        } else if (node->is_array() && !token.empty() && token.size() < 10 &&
                   std::all_of(token.begin(), token.end(), [](char ch) {
                       return std::isdigit(static_cast<unsigned char>(ch));
                   })) {
            // At most nine digits get here, so the value fits a 32-bit unsigned long and stoul
            // cannot throw. An index past the end leaves child null and is reported below.
            std::size_t index = std::stoul(token);
            if (index < node->size()) child = &(*node)[index];
        }
        if (!child) PathFault(field, path, display + " has no '" + std::string(pointer) + "'");
        scopes.push_back(std::make_unique<LoadContext::PathScope>(ctx, token));
        node = child;
        pos = next;
    }

    auto c = std::make_shared<AnimatorController>();
    TypeOf<AnimatorController>().Load(c.get(), *node, ctx);
    Compile(*c, ctx);
    c->source = std::string(path);
    c->file = display;
    c->pointer = std::string(pointer);
    return c;
}

// Prints, loads and copies a controller field through untyped pointers. Each method casts back to
// AnimatorControllerPtr, so callers must pass the address of exactly that type.
class ControllerDesc final : public TypeDesc {
public:
    ControllerDesc() : TypeDesc(Kind::Other, "AnimatorController") {}

    std::string Format(const void* v) const override {
        auto& c = *static_cast<const AnimatorControllerPtr*>(v);
        if (!c) return "none";
        std::string what = std::to_string(c->states.size()) + " states, " +
                           std::to_string(c->clips.size()) + " clips";
        // Only LoadShared sets source, so an empty one means inline. A result looks like "rigs/arm
        // (3 states, 3 clips)".
        return c->source.empty() ? "inline (" + what + ")" : c->source + " (" + what + ")";
    }

    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        auto& out = *static_cast<AnimatorControllerPtr*>(v);
        // Clearing first makes JSON null mean no controller, and a load that throws leaves the
        // field empty. The new controller is stored only after Compile has accepted it.
        out.reset();
        if (j.is_null()) return;
        if (j.is_string()) {
            out = LoadShared(ctx.content(), j.get<std::string>(), &ctx);
            return;
        }
        if (!j.is_object())
            ctx.Fail(
                "expected a controller: an object, or a data file path like "
                "\"rigs/humanoid#/animator\"");
        auto c = std::make_shared<AnimatorController>();
        TypeOf<AnimatorController>().Load(c.get(), j, ctx);
        Compile(*c, ctx);
        out = std::move(c);
    }

    // Controllers never change once loaded, so copies share one.
    void Copy(void* dst, const void* src, const CloneContext&) const override {
        *static_cast<AnimatorControllerPtr*>(dst) = *static_cast<const AnimatorControllerPtr*>(src);
    }
};

}  // namespace

std::shared_ptr<const AnimatorController> AnimatorController::Load(Content& content,
                                                                   std::string_view path) {
    // No component field is involved, so a bad path throws a ContentError that names the path
    // itself.
    return LoadShared(content, path, nullptr);
}

template <>
const TypeDesc& BuiltinDesc<AnimatorControllerPtr>() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static ControllerDesc d;
    return d;
}

}  // namespace engine
