/*
 * Changes a transform, a fade or a caller's float over time, one step per frame. A factory fills a
 * TweenState and passes it to the world's TweenSystem, which owns it, while the Tween handle holds
 * a weak reference and does nothing once the state is gone. OnTweens steps the running states,
 * then removes those that finished, were killed or lost their target. Killing only sets a flag, so
 * callbacks are free to start, change or kill tweens during the loop.
 */
#include "engine/tween/Tween.h"

#include <utility>

namespace engine {

namespace detail {

enum class Property {
    LocalPosition,
    LocalPositionY,
    Position,
    Rotation,
    LocalRotation,
    LocalScale,
    Alpha,
    Value
};

// The property decides which fields count. Vectors use from and to, rotations the two quaternions,
// and a height, alpha or Value only the x of from and to.
struct TweenState {
    Property property = Property::Value;
    // Weak handles only: the target may be destroyed between any two frames.
    bool hasTarget = false;
    Ref<Entity> entity;        // the target's entity, or a Value's owner
    Ref<Component> component;  // a Fade's target
    Vec3 from, to;             // floats use x
    Quat fromRotation, toRotation;
    std::function<void(float)> onValue;

    // Summed in double so that many short frames added to a long run lose little precision.
    double duration = 0, elapsed = 0;
    Ease ease = Ease::Linear;
    bool started = false, killed = false, finished = false;
    std::function<void()> onUpdate, onComplete;
    unsigned onUpdateVersion = 0;  // tells whether a callback replaced itself
};

}  // namespace detail

namespace {

using detail::Property;
using detail::TweenState;

// The order only ranks systems within one phase, and this is the only one with tweens.
constexpr int kTweenSystemOrder = 300;

// Constructing the one global object registers the factory during static initialisation, so no
// start-up code has to name this system.
struct Registration {
    Registration() {
        RegisterFrameSystem(kTweenSystemOrder, [] { return std::make_unique<TweenSystem>(); });
    }
} g_registration;

// Maps 0 to 0 and 1 to 1 for each ease, so a tween ends on its target. Halfway, Linear gives 0.5,
// OutQuad 0.75 and OutCubic 0.875.
float Eased(Ease e, float t) {
    switch (e) {
        case Ease::OutQuad: {
            float u = 1 - t;
            return 1 - u * u;
        }
        case Ease::OutCubic: {
            float u = 1 - t;
            return 1 - u * u * u;
        }
        case Ease::Linear:
            break;
    }
    return t;
}

bool TargetAlive(const TweenState& s) {
    // A Value without an owner has nothing to outlive, so it runs until it finishes or is killed.
    if (!s.hasTarget) return true;
    Entity* e = s.entity.get();
    if (!e || e->isDestroyed()) return false;
    // A fade checks its component as well, since that can be destroyed while the entity lives on.
    if (s.property == Property::Alpha) {
        Component* c = s.component.get();
        if (!c || c->isDestroyed()) return false;
    }
    return true;
}

// The one test of being live, shared by the handle, the frame loop and the count. It turns false
// as soon as the flag is set, before the state is removed.
bool Running(const TweenState& s) {
    return !s.killed && !s.finished && TargetAlive(s);
}

Fadeable* FadeTarget(const TweenState& s) {
    return dynamic_cast<Fadeable*>(s.component.get());
}

// Only called while TargetAlive holds.
void CaptureStart(TweenState& s) {
    if (s.property == Property::Value) return;  // its start is given
    if (s.property == Property::Alpha) {
        if (Fadeable* f = FadeTarget(s)) s.from.x = f->alpha();
        return;
    }
    Transform& t = s.entity->transform();
    switch (s.property) {
        case Property::LocalPosition:
            s.from = t.localPosition();
            break;
        case Property::LocalPositionY:
            s.from.x = t.localPosition().y;
            break;
        case Property::Position:
            s.from = t.position();
            break;
        case Property::Rotation:
            s.fromRotation = t.rotation();
            break;
        case Property::LocalRotation:
            s.fromRotation = t.localRotation();
            break;
        case Property::LocalScale:
            s.from = t.localScale();
            break;
        case Property::Alpha:
        case Property::Value:
            break;
    }
}

void Write(TweenState& s, float k) {
    // From 2 to 10 with k 0.75 gives 8. Both forms are worked out for every property, but the
    // costlier slerp sits in a lambda that only rotations call.
    const Vec3 v = s.from + (s.to - s.from) * k;
    const float f = Lerp(s.from.x, s.to.x, k);
    // The end rotation exactly, not slerp's rounding of it.
    auto q = [&] { return k >= 1 ? s.toRotation : Quat::Slerp(s.fromRotation, s.toRotation, k); };
    if (s.property == Property::Value) {
        if (s.onValue) s.onValue(f);
        return;
    }
    if (s.property == Property::Alpha) {
        if (Fadeable* fa = FadeTarget(s)) fa->setAlpha(f);
        return;
    }
    // Dereferenced without a check: Step runs only right after Running has found the entity alive.
    Transform& t = s.entity->transform();
    switch (s.property) {
        case Property::LocalPosition:
            t.setLocalPosition(v);
            break;
        case Property::LocalPositionY: {
            // The position is read afresh each frame and only y replaced, so x and z stay free for
            // other code or another tween to move.
            Vec3 p = t.localPosition();
            p.y = f;
            t.setLocalPosition(p);
            break;
        }
        case Property::Position:
            t.setPosition(v);
            break;
        case Property::Rotation:
            t.setRotation(q());
            break;
        case Property::LocalRotation:
            t.setLocalRotation(q());
            break;
        case Property::LocalScale:
            t.setLocalScale(v);
            break;
        case Property::Alpha:
        case Property::Value:
            break;
    }
}

void Step(TweenState& s, float dt) {
    // The start is read at the first step, not at creation, so a target moved in between sets off
    // from where it is now.
    if (!s.started) {
        s.started = true;
        CaptureStart(s);
    }
    // The first step already counts its frame: a duration of 0.5 and dt of 0.1 give t 0.2, which
    // OutQuad turns into 0.36. Overrun is clamped, so the last write lands on the end value.
    s.elapsed += dt;
    // NaN or negative durations count as instant.
    float t = s.duration > 0 ? Clamp01(static_cast<float>(s.elapsed / s.duration)) : 1.0f;
    Write(s, Eased(s.ease, t));
    if (s.killed) return;  // onValue may kill its own tween
    if (s.onUpdate) {
        // Moved out while it runs, so a callback that replaces itself does not destroy the
        // function being executed.
        unsigned version = s.onUpdateVersion;
        std::function<void()> fn = std::move(s.onUpdate);
        // A moved-from function has no specified content, so it is emptied explicitly.
        s.onUpdate = nullptr;
        fn();
        // Put back only if OnUpdate was not called meanwhile. Comparing the counter also catches a
        // callback that cleared itself with an empty function.
        if (s.onUpdateVersion == version) s.onUpdate = std::move(fn);
    }
    // A kill from onUpdate in the last frame thus suppresses onComplete.
    if (t < 1 || s.killed) return;
    // Set before the callback, which therefore sees an inactive tween and cannot give it new
    // callbacks.
    s.finished = true;
    std::function<void()> done = std::move(s.onComplete);
    s.onComplete = nullptr;
    if (done) done();
}

Tween StartIn(World* world, std::shared_ptr<TweenState> s) {
    TweenSystem* system = world ? world->system<TweenSystem>() : nullptr;
    // The empty handle still accepts chained calls, but the target does not change and no callback
    // runs.
    if (!system) return {};
    return system->Start(std::move(s));
}

std::shared_ptr<TweenState> OnTransform(Transform& t, Property p, float duration) {
    auto s = std::make_shared<TweenState>();
    s->property = p;
    s->hasTarget = true;
    s->entity = Ref<Entity>(&t.entity());
    s->duration = duration;
    return s;
}

Tween StartOnTransform(Transform& t, Property p, Vec3 to, float duration) {
    auto s = OnTransform(t, p, duration);
    s->to = to;
    return StartIn(t.entity().world(), std::move(s));
}

Tween StartRotation(Transform& t, Property p, Vec3 eulerTo, float duration) {
    auto s = OnTransform(t, p, duration);
    // The angles become one orientation here, so the tween turns between two orientations and does
    // not count each angle up by itself.
    s->toRotation = Quat::Euler(eulerTo);
    return StartIn(t.entity().world(), std::move(s));
}

}  // namespace

// ---- handle ------------------------------------------------------------------------------

Tween& Tween::SetEase(Ease e) {
    // A change midway applies to the time already elapsed, so the value can jump: at t 0.5, going
    // from Linear to OutQuad moves it from 0.5 to 0.75.
    if (auto s = state_.lock(); s && Running(*s)) s->ease = e;
    return *this;
}

Tween& Tween::OnUpdate(std::function<void()> fn) {
    if (auto s = state_.lock(); s && Running(*s)) {
        s->onUpdate = std::move(fn);
        // Raised even for an empty function; Step relies on this to notice a replacement.
        ++s->onUpdateVersion;
    }
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> fn) {
    // One callback is kept, so a second call replaces the first.
    if (auto s = state_.lock(); s && Running(*s)) s->onComplete = std::move(fn);
    return *this;
}

void Tween::Kill() {
    // Only flagged: the callbacks may be running right now; the system drops them later.
    if (auto s = state_.lock()) s->killed = true;
}

bool Tween::isActive() const {
    auto s = state_.lock();
    return s && Running(*s);
}

// ---- factories ---------------------------------------------------------------------------

Tween Tweens::LocalMoveY(Transform& t, float to, float duration) {
    // The height travels in x, where single floats are read.
    return StartOnTransform(t, Property::LocalPositionY, {to, 0, 0}, duration);
}

Tween Tweens::LocalMove(Transform& t, Vec3 to, float duration) {
    return StartOnTransform(t, Property::LocalPosition, to, duration);
}

Tween Tweens::Move(Transform& t, Vec3 worldTo, float duration) {
    return StartOnTransform(t, Property::Position, worldTo, duration);
}

Tween Tweens::Rotate(Transform& t, Vec3 eulerTo, float duration) {
    return StartRotation(t, Property::Rotation, eulerTo, duration);
}

Tween Tweens::LocalRotate(Transform& t, Vec3 eulerTo, float duration) {
    return StartRotation(t, Property::LocalRotation, eulerTo, duration);
}

Tween Tweens::Scale(Transform& t, Vec3 to, float duration) {
    return StartOnTransform(t, Property::LocalScale, to, duration);
}

Tween Tweens::Scale(Transform& t, float to, float duration) {
    return StartOnTransform(t, Property::LocalScale, {to, to, to}, duration);
}

Tween Tweens::Fade(Component& target, float to, float duration) {
    // A component that cannot fade starts nothing and gets an empty handle.
    if (!dynamic_cast<Fadeable*>(&target)) return {};
    auto s = std::make_shared<TweenState>();
    s->property = Property::Alpha;
    s->hasTarget = true;
    // KillAll matches on the entity, so a fade must record it besides the component.
    s->entity = Ref<Entity>(&target.entity());
    s->component = Ref<Component>(&target);
    s->to.x = to;
    s->duration = duration;
    return StartIn(target.entity().world(), std::move(s));
}

Tween Tweens::Value(Entity* owner, float from, float to, float duration,
                    std::function<void(float)> onValue) {
    auto s = std::make_shared<TweenState>();
    s->property = Property::Value;
    s->hasTarget = owner != nullptr;
    s->entity = Ref<Entity>(owner);
    s->from.x = from;
    s->to.x = to;
    s->duration = duration;
    s->onValue = std::move(onValue);
    // An owner's world takes precedence over the current one. With neither, nothing starts and
    // onValue is not called.
    World* world = owner ? owner->world() : (World::HasCurrent() ? &World::Current() : nullptr);
    return StartIn(world, std::move(s));
}

void Tweens::KillAll(Entity& target) {
    if (World* w = target.world())
        if (TweenSystem* system = w->system<TweenSystem>()) system->KillAll(target);
}

std::size_t Tweens::activeCount() {
    if (!World::HasCurrent()) return 0;
    TweenSystem* system = World::Current().system<TweenSystem>();
    return system ? system->activeCount() : 0;
}

// ---- system ------------------------------------------------------------------------------

TweenSystem::TweenSystem() = default;
TweenSystem::~TweenSystem() = default;

Tween TweenSystem::Start(std::shared_ptr<TweenState> state) {
    // The handle is made first, as the move leaves state empty.
    Tween handle{state};
    tweens_.push_back(std::move(state));
    return handle;
}

void TweenSystem::OnTweens(float deltaTime) {
    // Tweens started by the callbacks below wait for the next frame. Nothing is removed until
    // the loop is over, so each state stays put while its callbacks run.
    const std::size_t n = tweens_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Indexed access and a raw pointer survive a callback that starts a tween: the vector may
        // reallocate, but the state itself does not move.
        TweenState* s = tweens_[i].get();
        // Tested just before each step, so a tween killed by an earlier one's callback is skipped
        // in the same frame.
        if (Running(*s)) Step(*s, deltaTime);
    }
    // Removal keeps the starting order, so of two tweens on one property the later one writes last
    // and wins.
    std::erase_if(tweens_, [](const std::shared_ptr<TweenState>& s) { return !Running(*s); });
}

void TweenSystem::KillAll(const Entity& target) {
    // Covers transform tweens, fades and Values owned by the entity; ownerless Values are not
    // matched.
    for (auto& s : tweens_)
        if (s->hasTarget && s->entity.get() == &target) s->killed = true;
}

std::size_t TweenSystem::activeCount() const {
    std::size_t n = 0;
    // Killed or orphaned states may still be in the list until the next frame, so its size would
    // count too many.
    for (auto& s : tweens_) n += Running(*s) ? 1 : 0;
    return n;
}

}  // namespace engine
