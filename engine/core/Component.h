#pragma once
#include <cstdint>
#include <functional>
#include <type_traits>

#include "engine/core/Object.h"

namespace engine {

class Entity;
class Transform;
class World;
struct ComponentInfo;
class Collider;    // engine/physics
struct Collision;  // engine/physics

// Lifecycle hooks a component type overrides; the world only walks the lists a type joins.
enum HookBits : std::uint32_t {
    kHookUpdate = 1u << 0,
    kHookFixedUpdate = 1u << 1,
    kHookLateUpdate = 1u << 2,
    kHookFrameUpdate = 1u << 3,
};

// Behaviour attached to an entity. The world calls the hooks:
//   Awake           once, when the entity is first active (at Instantiate for active ones)
//   OnEnable        whenever it becomes active and enabled;  OnDisable the reverse
//   Start           once, before the first Update/FixedUpdate in which it is active and enabled
//   FixedUpdate     every physics step; Update / LateUpdate every frame
//   OnTrigger*, OnCollisionEnter   delivered by physics after each step
//   OnDestroy       when destroyed (end of frame), or when the world ends
class Component : public Object {
public:
    Component() = default;
    ~Component() override = default;

    Entity& entity() const { return *entity_; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;
    bool isDestroyed() const { return destroyed_; }

    // Registry entry of the concrete type (null for unregistered test types).
    const ComponentInfo* info() const { return info_; }

    // Runs fn after `seconds` of scaled time unless this component is destroyed or its entity
    // deactivated first. Returns an id for StopRoutine.
    std::uint64_t StartRoutine(float seconds, std::function<void()> fn);
    void StopRoutine(std::uint64_t id);
    void StopAllRoutines();

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    // Once per shown frame after its simulated frames, at every time scale and while paused,
    // with Time::deltaTime the shown frame's unscaled seconds: for what answers the player in
    // real time (time controls, panels over the view), never for what the battle depends on.
    virtual void FrameUpdate() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}
    virtual void OnDestroy() {}
    // After a registered field was written from outside (the driver's `set`), so that a
    // component can push the value where it lives (e.g. into the physics world).
    virtual void OnValidate() {}

private:
    friend class World;
    friend class Entity;
    friend struct ComponentInfo;
    friend class Registry;
    friend class ContentLoader;
    // Applies enabled_ after a write through the registry (content or driver).
    void RefreshEnabled();

    Entity* entity_ = nullptr;
    const ComponentInfo* info_ = nullptr;
    std::uint32_t hooks_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableDelivered_ = false;  // OnEnable ran and OnDisable has not
    bool destroyed_ = false;
    bool destroyRequested_ = false;
};

template <class T>
constexpr std::uint32_t HookMaskOf() {
    std::uint32_t m = 0;
    if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) m |= kHookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>)
        m |= kHookFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>)
        m |= kHookLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::FrameUpdate), void (Component::*)()>)
        m |= kHookFrameUpdate;
    return m;
}

}  // namespace engine
