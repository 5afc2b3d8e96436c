/*
 * Plays a controller's state machine on the bones under an entity. Each Update first adopts a
 * changed controller, binds bones if needed, advances time and transitions, then samples the clips
 * and writes local rotations. Bone slots are shared by index between the controller's bone list,
 * the curves and the pose buffers, so these must keep the same size and order. Parameters are
 * stored apart from the bones and can be set before Start.
 */
#include "engine/anim/Animator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"

namespace engine {

namespace {

// The animator's own entity first, then its descendants depth first.
Entity* FindBone(const Entity& e, const std::string& name) {
    // A destroyed entity is passed over but its children are still searched. Among bones of the
    // same name the first one found wins.
    if (e.name == name && !e.isDestroyed()) return const_cast<Entity*>(&e);
    for (auto& child : e.children())
        if (Entity* found = FindBone(*child, name)) return found;
    return nullptr;
}

Quat SampleKeys(const std::vector<AnimKey>& keys, float t) {
    // Needs at least one key, sorted by time; outside the keys the first or last rotation is held.
    if (t <= keys.front().time) return keys.front().rotation;
    if (t >= keys.back().time) return keys.back().rotation;
    // Finds the first key strictly later than t. The two returns above ensure that it exists and
    // has a predecessor, and that the divisor below is above zero, even with keys at equal times.
    // With keys at 0, 1 and 2, t = 1.25 blends the last two at 0.25.
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](float v, const AnimKey& k) { return v < k.time; });
    const AnimKey& b = *next;
    const AnimKey& a = *(next - 1);
    return Quat::Slerp(a.rotation, b.rotation, (t - a.time) / (b.time - a.time));
}

void CheckAnimator(const Animator& a, ContentCheck& check) {
    if (!a.controller) check.Fail("controller", "an Animator needs a controller");
    // isfinite is needed as well, because NaN passes the comparison with 0.
    if (!std::isfinite(a.speed) || a.speed < 0) check.Fail("speed", "must not be negative");
    // Without children the skeleton is built at run time; Start warns about it then.
    if (a.entity().children().empty()) return;
    const AnimatorController& c = *a.controller;
    for (std::size_t i = 0; i < c.clips.size(); ++i)
        for (std::size_t j = 0; j < c.clips[i].curves.size(); ++j) {
            const AnimCurve& curve = c.clips[i].curves[j];
            if (FindBone(a.entity(), curve.bone)) continue;
            const std::string where =
                "/clips/" + std::to_string(i) + "/curves/" + std::to_string(j) + "/bone";
            const std::string why = "clip '" + c.clips[i].name + "' animates bone '" + curve.bone +
                                    "', which is neither this entity nor under it";
            // A controller without a source is reported at the exact path inside the field, such
            // as controller/clips/0/curves/2/bone. Otherwise the field is named and the message
            // carries the file and path.
            if (c.source.empty()) check.Fail("controller" + where, why);
            check.Fail("controller", why + " (" + c.file + ": " + c.pointer + where + ")");
        }
}

}  // namespace

RAGTAG_REGISTER(Animator);
void Animator::Reflect(ComponentBuilder<Animator>& r) {
    r.field("controller", &Animator::controller)
        .field("speed", &Animator::speed)
        .op("SetTrigger", &Animator::SetTriggerOp)
        .op("ResetTrigger", &Animator::ResetTriggerOp)
        .check(CheckAnimator);
}

// ---- parameters ------------------------------------------------------------------------------

void Animator::SyncController() {
    // Setters call this too, so a value set before Start survives: Start then finds the controller
    // already adopted and leaves params_ alone.
    if (bound_ == controller) return;
    // The old bones go back to rest, so that binding again reads true rest rotations.
    if (bonesBound_)
        for (Bone& b : bones_)
            if (Entity* e = b.entity.get()) e->transform().setLocalRotation(b.rest);
    bound_ = controller;
    bonesBound_ = false;
    // No state is current until BindBones picks the default one.
    state_ = -1;
    fading_ = false;
    params_.assign(bound_ ? bound_->parameters.size() : 0, 0);
    if (bound_)
        for (std::size_t i = 0; i < params_.size(); ++i) {
            const AnimParameter& p = bound_->parameters[i];
            // Only Bool parameters take a default; triggers start unset.
            params_[i] = p.type == AnimParameterType::Bool && p.defaultValue;
        }
}

void Animator::SetBool(std::string_view name, bool value) {
    SyncController();
    if (!bound_) return;
    int p = bound_->FindParameter(name);
    // An unknown name or a parameter of another type is ignored.
    if (p >= 0 && bound_->parameters[p].type == AnimParameterType::Bool) params_[p] = value;
}

bool Animator::GetBool(std::string_view name) const {
    if (!controller) return false;
    int p = controller->FindParameter(name);
    if (p < 0) return false;
    // Being const, this can't adopt a new controller, so it answers with the default that
    // SyncController would store.
    if (bound_ != controller) {
        const AnimParameter& param = controller->parameters[p];
        return param.type == AnimParameterType::Bool && param.defaultValue;
    }
    return params_[p] != 0;
}

void Animator::SetTrigger(std::string_view name) {
    SyncController();
    if (!bound_) return;
    int p = bound_->FindParameter(name);
    if (p >= 0 && bound_->parameters[p].type == AnimParameterType::Trigger) params_[p] = 1;
}

void Animator::ResetTrigger(std::string_view name) {
    SyncController();
    if (!bound_) return;
    int p = bound_->FindParameter(name);
    if (p >= 0 && bound_->parameters[p].type == AnimParameterType::Trigger) params_[p] = 0;
}

const std::string& Animator::currentState() const {
    static const std::string none;
    if (!bound_ || state_ < 0) return none;
    return bound_->states[state_].name;
}

// ---- playing ---------------------------------------------------------------------------------

void Animator::Start() {
    SyncController();
    if (bound_) BindBones();
}

void Animator::BindBones() {
    const AnimatorController& c = *bound_;
    const std::size_t n = c.bones.size();
    // A missing bone keeps its slot with an empty entity, so that the indices of the other bones
    // don't shift.
    bones_.assign(n, Bone{});
    pose_.assign(n, Quat{});
    from_.assign(n, Quat{});
    to_.assign(n, Quat{});
    for (std::size_t i = 0; i < n; ++i) {
        Entity* e = FindBone(entity(), c.bones[i]);
        if (e) {
            bones_[i] = Bone{e, e->transform().localRotation()};
        } else if (i < c.warnedMissingBone.size() && !c.warnedMissingBone[i]) {
            // The mark sits on the controller, so animators sharing it warn once per bone between
            // them.
            c.warnedMissingBone[i] = 1;
            std::fprintf(stderr,
                         "ragtag: %s: Animator: no bone '%s' under it; its curves are skipped\n",
                         entity().name.c_str(), c.bones[i].c_str());
        }
        pose_[i] = bones_[i].rest;
    }
    state_ = c.defaultStateIndex;
    time_ = 0;
    previous_ = -1;
    fading_ = false;
    bonesBound_ = true;
}

void Animator::Update() {
    SyncController();
    if (!bound_) return;
    if (!bonesBound_) BindBones();
    // A speed of 0 stops time, but Advance still runs and transitions can still fire.
    Advance(Time::deltaTime() * (speed > 0 ? speed : 0));
    Pose();
}

float Animator::StateSpeed(int state) const {
    return bound_->states[state].speed;
}

bool Animator::Ended(int state, double time) const {
    const AnimatorController& c = *bound_;
    // The time is not wrapped for looping clips, so this stays true from the end of the first pass
    // on.
    return time >= c.clips[c.states[state].clipIndex].length;
}

void Animator::Advance(float dt) {
    time_ += static_cast<double>(dt) * StateSpeed(state_);
    if (fading_) {
        if (previous_ >= 0) previousTime_ += static_cast<double>(dt) * StateSpeed(previous_);
        // Fades ignore the speed of the states: a 0.25 s fade takes 0.25 s of the animator's time
        // even between slow states.
        fade_ += dt;
        if (fade_ >= fadeDuration_) {
            fading_ = false;
            previous_ = -1;
        }
    }
    for (const AnimTransition& t : bound_->transitions) {
        // A negative fromState means any state; such a transition is skipped when its target is
        // already playing, or it would restart that state every frame.
        if (t.fromState >= 0 ? t.fromState != state_ : t.toState == state_) continue;
        if (t.atEnd && !Ended(state_, time_)) continue;
        bool holds = true;
        for (const AnimCondition& c : t.conditions)
            if ((params_[c.parameter] != 0) != c.wanted) {
                holds = false;
                break;
            }
        if (!holds) continue;
        // Triggers are used up only once all conditions hold, so a transition that fails on
        // another condition leaves them set.
        for (const AnimCondition& c : t.conditions)
            if (c.trigger) params_[c.parameter] = 0;
        if (t.duration > 0) {
            if (fading_) {
                // Interrupted: fade on from what was last shown rather than jump.
                std::copy(pose_.begin(), pose_.end(), from_.begin());
                // With no previous state, Pose leaves from_ as copied here instead of sampling
                // over it.
                previous_ = -1;
            } else {
                previous_ = state_;
                previousTime_ = time_;
            }
            fading_ = true;
            fade_ = 0;
            fadeDuration_ = t.duration;
        } else {
            fading_ = false;
            previous_ = -1;
        }
        state_ = t.toState;
        time_ = 0;
        // The first transition that fits wins, and at most one is taken per update.
        break;
    }
}

void Animator::Sample(int state, double time, std::vector<Quat>& out) const {
    const AnimatorController& c = *bound_;
    const AnimClip& clip = c.clips[c.states[state].clipIndex];
    // Starts from rest, so that bones this clip has no curve for don't keep the rotation of an
    // earlier state.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bones_[i].rest;
    double t = 0;
    // At time 5.5 a clip of length 2 is sampled at 1.5 when it loops and held at 2 when it does
    // not. A clip of length 0 stays at 0 and avoids fmod by zero.
    if (clip.length > 0)
        t = clip.loop ? std::fmod(time, static_cast<double>(clip.length))
                      : std::min(time, static_cast<double>(clip.length));
    for (const AnimCurve& curve : clip.curves)
        out[curve.slot] = SampleKeys(curve.keys, static_cast<float>(t));
}

void Animator::Pose() {
    if (fading_) {
        if (previous_ >= 0) Sample(previous_, previousTime_, from_);
        Sample(state_, time_, to_);
        // Advance ends a fade once it reaches its duration and starts one only for a positive
        // duration, so the weight stays below 1 and the division is defined. 0.1 s into a 0.4 s
        // fade gives 0.25.
        const float w = fade_ / fadeDuration_;
        for (std::size_t i = 0; i < pose_.size(); ++i) pose_[i] = Quat::Slerp(from_[i], to_[i], w);
    } else {
        Sample(state_, time_, pose_);
    }
    // Bones are looked up again each time, as an entity may have gone since binding; its slot is
    // then skipped.
    for (std::size_t i = 0; i < bones_.size(); ++i)
        if (Entity* e = bones_[i].entity.get()) e->transform().setLocalRotation(pose_[i]);
}

}  // namespace engine
