#pragma once
// The data an Animator plays: parameters, states, transitions and keyframed clips, as content
// writes them (see Animator.h for the format). Loading checks it all and resolves names to
// indices; the result is immutable and shared by every animator that plays it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

class Content;

enum class AnimParameterType { Bool, Trigger };
RAGTAG_ENUM(AnimParameterType, Bool, Trigger)

struct AnimParameter {
    RAGTAG_RECORD(AnimParameter)
    std::string name;
    AnimParameterType type = AnimParameterType::Bool;
    bool defaultValue = false;  // "default"; bools only
};

struct AnimKey {
    RAGTAG_RECORD(AnimKey)
    float time = 0;  // seconds from the clip's start
    Quat rotation;   // local; Euler degrees in content
};

// One bone's keys in a clip.
struct AnimCurve {
    RAGTAG_RECORD(AnimCurve)
    std::string bone;
    std::vector<AnimKey> keys;  // times strictly increasing
    int slot = -1;              // set by loading: index into AnimatorController::bones
};

struct AnimClip {
    RAGTAG_RECORD(AnimClip)
    std::string name;
    bool loop = false;
    std::vector<AnimCurve> curves;
    float length = 0;  // set by loading: the last key time of any curve
};

struct AnimState {
    RAGTAG_RECORD(AnimState)
    std::string name;
    std::string clip;  // empty: the clip of the state's name
    float speed = 1;
    int clipIndex = -1;  // set by loading
};

// One test of a transition, resolved from a "when" entry.
struct AnimCondition {
    int parameter = -1;
    bool trigger = false;  // a trigger that must be set (and is consumed when the transition fires)
    bool wanted = true;    // for a bool: the value it must have
};

struct AnimTransition {
    RAGTAG_RECORD(AnimTransition)
    std::string from;  // a state name, or "*" for any state but the target itself
    std::string to;
    std::vector<std::string> when;  // "Walk", "!Walk", "Attack" (a trigger)
    bool atEnd = false;             // only once the source state's clip has played through
    float duration = 0.1f;          // cross-fade seconds; 0 switches at once
    // Set by loading.
    int fromState = -1;  // -1: any state
    int toState = -1;
    std::vector<AnimCondition> conditions;
};

struct AnimatorController {
    RAGTAG_RECORD(AnimatorController)
    std::vector<AnimParameter> parameters;
    std::string defaultState;  // "default"; empty: the first state
    std::vector<AnimState> states;
    std::vector<AnimTransition> transitions;
    std::vector<AnimClip> clips;

    // Set by loading.
    int defaultStateIndex = 0;
    std::vector<std::string> bones;  // every bone some clip animates, one slot each
    // Where it came from: all empty when written inline in a component; else the path as
    // content wrote it ("rigs/humanoid#/animator"), the data file's display name and the JSON
    // pointer inside it ("" for the whole file).
    std::string source;
    std::string file;
    std::string pointer;
    // One warning per bone that an animator could not find (skeletons built at run time).
    mutable std::vector<std::uint8_t> warnedMissingBone;

    int FindState(std::string_view name) const;
    int FindParameter(std::string_view name) const;

    // A controller in a data file of the content folder: "rigs/humanoid" (the whole file
    // rigs/humanoid.json) or "rigs/humanoid#/animator" (a part of it, by JSON pointer).
    // ContentError naming the file and the JSON path when it is missing or faulty.
    static std::shared_ptr<const AnimatorController> Load(Content& content, std::string_view path);
};

using AnimatorControllerPtr = std::shared_ptr<const AnimatorController>;

// Content writes a controller inline (an object) or as a data file path (a string); copies of a
// template share the loaded controller.
template <>
const TypeDesc& BuiltinDesc<AnimatorControllerPtr>();

}  // namespace engine
