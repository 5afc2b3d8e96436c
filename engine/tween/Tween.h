#pragma once
// Tweens: a property of a transform, an alpha or a plain value driven from where it is (read
// at the tween's first update) to a target over a duration of scaled time. The world runs them
// once per frame, after Update and timed routines, in the order they were started.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Math.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace engine {

enum class Ease { Linear, OutQuad, OutCubic };

// Anything with an alpha (UI images, labels, canvas groups) implements this to be faded.
class Fadeable {
public:
    virtual ~Fadeable() = default;
    virtual float alpha() const = 0;
    virtual void setAlpha(float a) = 0;
};

namespace detail {
struct TweenState;
}

// A small copyable handle. It never keeps a tween (or its world) alive: once the tween is
// finished, killed or its target destroyed, every call on it does nothing.
class Tween {
public:
    Tween() = default;  // an inactive handle

    Tween& SetEase(Ease e);                       // Linear unless set
    Tween& OnUpdate(std::function<void()> fn);    // after every write
    Tween& OnComplete(std::function<void()> fn);  // once, after the final write
    void Kill();                                  // stops it where it is; no further callbacks
    bool isActive() const;                        // not finished, not killed, target alive

private:
    friend class TweenSystem;
    explicit Tween(std::weak_ptr<detail::TweenState> state) : state_(std::move(state)) {}
    std::weak_ptr<detail::TweenState> state_;
};

class Tweens {
public:
    static Tween LocalMoveY(Transform& t, float to, float duration);
    static Tween LocalMove(Transform& t, Vec3 to, float duration);
    static Tween Move(Transform& t, Vec3 worldTo, float duration);
    static Tween Rotate(Transform& t, Vec3 eulerTo, float duration);  // world rotation, degrees
    static Tween LocalRotate(Transform& t, Vec3 eulerTo, float duration);
    static Tween Scale(Transform& t, Vec3 to, float duration);  // local scale
    static Tween Scale(Transform& t, float to, float duration);
    // target must be a Fadeable; anything else gets an inactive handle.
    static Tween Fade(Component& target, float to, float duration);
    // onValue(v) on every update. A non-null owner ties the tween's life to that entity.
    static Tween Value(Entity* owner, float from, float to, float duration,
                       std::function<void(float)> onValue);
    // Every tween on that entity or one of its components, and every Value it owns.
    static void KillAll(Entity& target);
    static std::size_t activeCount();  // in the current world
};

// The world's runner of tweens (World::Current().system<TweenSystem>()).
class TweenSystem : public FrameSystem {
public:
    TweenSystem();
    ~TweenSystem() override;

    void OnTweens(float deltaTime) override;

    Tween Start(std::shared_ptr<detail::TweenState> state);
    void KillAll(const Entity& target);
    std::size_t activeCount() const;

private:
    std::vector<std::shared_ptr<detail::TweenState>> tweens_;  // in start order
};

}  // namespace engine
