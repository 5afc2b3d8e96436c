#pragma once
// Animator: plays keyframed local rotations on a skeleton of plain entities (bones) under its
// own entity, driven by a small state machine on bool and trigger parameters. The ragdoll's
// limbs copy their twin bones' local rotations, so only local rotations are animated.
//
// Content. The component takes "controller", either inline or as a data file path
// ("rigs/arm" is rigs/arm.json; "rigs/arm#/animator" a part of it, by JSON pointer; copies of
// a template share the loaded controller), and "speed" (default 1, not negative):
//
//   { "type": "Animator", "controller": {
//       "parameters": [ { "name": "Walk", "type": "Bool", "default": false },
//                       { "name": "Attack", "type": "Trigger" } ],
//       "default": "idle",
//       "states": [ { "name": "idle" }, { "name": "walk" },
//                   { "name": "attack", "clip": "attack", "speed": 1 } ],
//       "transitions": [
//         { "from": "*", "to": "attack", "when": ["Attack"], "duration": 0.05 },
//         { "from": "idle", "to": "walk", "when": ["Walk"] },
//         { "from": "walk", "to": "idle", "when": ["!Walk"] },
//         { "from": "attack", "to": "walk", "atEnd": true, "when": ["Walk"] },
//         { "from": "attack", "to": "idle", "atEnd": true, "when": ["!Walk"] } ],
//       "clips": [
//         { "name": "idle", "loop": true, "curves": [
//           { "bone": "UpperArm", "keys": [ { "time": 0, "rotation": [0, 0, 0] },
//                                           { "time": 1, "rotation": [10, 0, 0] },
//                                           { "time": 2, "rotation": [0, 0, 0] } ] } ] },
//         { "name": "walk", "loop": true, "curves": [
//           { "bone": "UpperArm", "keys": [ { "time": 0, "rotation": [-30, 0, 0] },
//                                           { "time": 0.5, "rotation": [30, 0, 0] },
//                                           { "time": 1, "rotation": [-30, 0, 0] } ] },
//           { "bone": "Forearm", "keys": [ { "time": 0, "rotation": [-20, 0, 0] } ] } ] },
//         { "name": "attack", "curves": [
//           { "bone": "UpperArm", "keys": [ { "time": 0, "rotation": [0, 0, 0] },
//                                           { "time": 0.15, "rotation": [-120, 0, 0] },
//                                           { "time": 0.4, "rotation": [20, 0, 0] } ] },
//           { "bone": "Forearm", "keys": [ { "time": 0, "rotation": [0, 0, 0] },
//                                          { "time": 0.15, "rotation": [-60, 0, 0] },
//                                          { "time": 0.4, "rotation": [0, 0, 0] } ] },
//           { "bone": "Hand", "keys": [ { "time": 0.15, "rotation": [0, 0, 40] } ] } ] } ] },
//     "speed": 1 }
//
// on an entity with the children UpperArm > Forearm > Hand.
//
//   parameters   "Bool" (with an optional "default") or "Trigger" (starts unset).
//   states       each plays one clip: "clip", or the clip of the state's name; "speed" scales it.
//                "default" names the first state (else the first in the list).
//   transitions  "from" a state or "*" (any state except the target itself); "when" lists
//                conditions that must all hold: "Walk" (bool true), "!Walk" (bool false),
//                "Attack" (trigger set); "atEnd": only once the source clip has played through;
//                "duration": cross-fade seconds (default 0.1; 0 switches at once). Each frame
//                the first transition in list order that can fire does, and consumes the
//                triggers it names; a trigger stays set until a transition consumes it or
//                ResetTrigger clears it.
//   clips        "loop" (default false: holds the last pose); "curves": per bone name, keys of
//                local rotations (Euler degrees, applied z, x, y like every rotation in content)
//                at times in seconds, strictly increasing. Between keys the rotation is slerped
//                (the short way round: keys more than 180 degrees apart need one between);
//                before the first key and after the last a curve holds its end key. A clip
//                lasts until its last key; a loop jumps from there to time 0, so repeat the first
//                key at the end for a seamless cycle. A bone that a clip leaves out shows its
//                rest rotation (the one the skeleton had when the animator started).
//
// Bones are found once, at Start, by name: the animator's own entity, then its descendants
// depth first. Loading refuses a bone that names no entity there when the template holds the
// skeleton (the animator's entity has children); a skeleton built at run time is checked at
// Start, with one warning per missing bone and controller. Faults name the file and JSON path.
//
// Each frame (Update, scaled time times `speed`): the times advance, at most one transition
// fires, and the pose (slerped per bone between the outgoing and incoming states during a
// cross-fade) is written to the bones. A transition that interrupts a cross-fade fades from the
// pose last shown. Nothing allocates once the animator has started.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimatorController.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace engine {

class Entity;

class Animator : public Component {
    RAGTAG_COMPONENT(Animator)
public:
    AnimatorControllerPtr controller;
    float speed = 1;

    // Parameters by name. A name the controller lacks, or of the other kind, is ignored
    // (GetBool gives false). GetBool of a trigger tells whether it is set. SetTrigger and
    // ResetTrigger are registered operations too, for bindings and the automation driver.
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);

    // What plays: the current state ("" before a controller is bound), the seconds of clip
    // time spent in it, and whether a cross-fade into it is running.
    const std::string& currentState() const;
    double stateTime() const { return time_; }
    bool isInTransition() const { return fading_; }

    void Start() override;
    void Update() override;

private:
    struct Bone {
        Ref<Entity> entity;
        Quat rest;
    };

    void SetTriggerOp(const std::string& name) { SetTrigger(name); }
    void ResetTriggerOp(const std::string& name) { ResetTrigger(name); }

    // Parameters follow the controller as soon as it is set; bones and states bind at Start
    // (or the first Update after the controller changed).
    void SyncController();
    void BindBones();
    void Advance(float dt);
    bool Ended(int state, double time) const;
    void Sample(int state, double time, std::vector<Quat>& out) const;
    void Pose();
    float StateSpeed(int state) const;

    AnimatorControllerPtr bound_;  // the controller parameters and bones were set up for
    bool bonesBound_ = false;
    std::vector<std::uint8_t> params_;
    std::vector<Bone> bones_;      // one per controller bone slot
    std::vector<Quat> pose_;       // last pose written
    std::vector<Quat> from_, to_;  // cross-fade inputs (from_ frozen after an interruption)

    int state_ = -1;
    double time_ = 0;
    int previous_ = -1;  // the outgoing state of a cross-fade; -1 when from_ is frozen
    double previousTime_ = 0;
    bool fading_ = false;
    float fade_ = 0, fadeDuration_ = 0;
};

}  // namespace engine
