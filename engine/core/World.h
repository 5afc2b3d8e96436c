#pragma once
// The world: every live entity, the frame loop, deferred destruction, scene loading, timed
// routines and the engine systems (input, tweens, physics, audio, rendering) that plug into
// fixed points of the frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Math.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"

namespace engine {

class Content;
class Template;
struct ComponentInfo;

// An engine module that takes part in the frame (see World::RunFrame for where each runs).
class FrameSystem {
public:
    virtual ~FrameSystem() = default;
    virtual void OnInput() {}
    virtual void OnPhysicsStep(float /*fixedDeltaTime*/) {}
    virtual void OnTweens(float /*deltaTime*/) {}
    // A simulated frame has ended (its LateUpdate done); see Time.h.
    virtual void OnSimulatedFrame() {}
    virtual void OnRender() {}
    // A scene load requested with LoadScene is about to run (the window shows a loading frame).
    virtual void OnSceneLoading(int /*index*/) {}
    // An entity subtree became inactive or is about to be destroyed.
    virtual void OnEntityDeactivated(Entity& /*e*/) {}
};

// Engine modules register their system once (a static object in their .cpp); every world
// creates one of each, in `order`.
void RegisterFrameSystem(int order, std::function<std::unique_ptr<FrameSystem>()> make);

// Where a shown frame draws an entity instead of where its transform stands: the bodies in
// slow motion, between two physics steps (engine/physics/ShownPoses.cpp). Only drawing reads
// it; the simulation never does.
struct ShownPose {
    Vec3 position;
    Quat rotation;
};

struct WorldOptions {
    ContentFolders contentDir;  // empty: no content (unit tests that build scenes in code)
    std::uint64_t seed = 0;
};

class World {
public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static World& Current();
    static bool HasCurrent();
    // Called whenever a world is created, before anything exists in it: process-wide state
    // of game code (single-instance accessors) starts afresh with each run.
    static void AddRunStartHook(void (*hook)());

    // One shown frame of `frameSeconds` unscaled seconds (headless: exactly 1/60), with the
    // simulated frames the time scale owes it (engine/core/Time.h).
    // `simulatedFrameSeconds` above 0 fixes the simulated frames' length instead (the window:
    // 1/60 s whatever the display's rate), and the scale then owes frameSeconds × scale of
    // them in simulated time.
    void RunFrame(float frameSeconds, float simulatedFrameSeconds = 0);

    // Entities.
    Entity* CreateEntity(std::string name, Transform* parent = nullptr);
    Entity* Instantiate(const Template& t, Transform* parent = nullptr);
    Entity* Instantiate(const Template& t, Vec3 position, Quat rotation,
                        Transform* parent = nullptr);
    Entity* Instantiate(const Entity& original, Transform* parent = nullptr);
    void Destroy(Entity* e, float delaySeconds = 0);
    void Destroy(Component* c, float delaySeconds = 0);
    void MarkSurvivesSceneLoad(Entity& e);

    // Scenes.
    void LoadScene(int index);  // at the end of this frame
    int sceneIndex() const { return sceneIndex_; }
    // Loads scene `index` at once (start-up, tests); the caller is between frames.
    void LoadSceneNow(int index);

    // Searches (hierarchy order: roots in creation order, depth first).
    const std::vector<std::unique_ptr<Entity>>& roots() const { return roots_; }
    Component* FindObjectOfType(const ComponentInfo& info, bool includeInactive = false) const;
    std::vector<Component*> FindObjectsOfType(const ComponentInfo& info,
                                              bool includeInactive = false) const;
    Entity* FindEntity(const std::string& name, bool includeInactive = false) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // Calls fn on every entity in hierarchy order; stops early when fn returns true.
    bool ForEachEntity(const std::function<bool(Entity&)>& fn) const;

    // Timed routines: fn runs after `seconds` of scaled time, unless the owner is destroyed or
    // its entity deactivated first (then it never runs). Owner null: runs regardless.
    std::uint64_t StartRoutine(Component* owner, float seconds, std::function<void()> fn);
    void StopRoutine(std::uint64_t id);
    void StopRoutines(const Component& owner);

    TimeState& time() { return time_; }
    std::unordered_map<const Entity*, ShownPose>& shownPoses() { return shownPoses_; }
    const std::unordered_map<const Entity*, ShownPose>& shownPoses() const { return shownPoses_; }
    RandomGenerator& random() { return random_; }
    Content* content() const { return content_.get(); }
    const WorldOptions& options() const { return options_; }

    template <class S>
    S* system() const {
        for (auto& s : systems_)
            if (auto* t = dynamic_cast<S*>(s.get())) return t;
        return nullptr;
    }

    // Counters for tests and benchmarks.
    std::size_t entityCount() const { return entityCount_; }

private:
    friend class Entity;
    friend class Component;
    friend class Cloner;
    friend class Transform;

    struct Routine {
        std::uint64_t id;
        Ref<Component> owner;
        bool owned;
        double remaining;
        std::function<void()> fn;
    };
    struct DelayedDestroy {
        RefBase target;
        double remaining;
    };

    // Wiring of a new subtree into the world (hook lists, Awake/OnEnable).
    void Adopt(Entity& e, Transform* parent);
    void Enroll(Entity& e);
    void EnrollComponent(Component& c);
    void Activate(Entity& e);  // Awake (first time) and OnEnable down the subtree
    void DeliverEnable(Component& c);
    void DeliverDisable(Component& c);
    void NotifyDeactivated(Entity& e);

    void RequestDestroy(Object& o, bool& requested, float delaySeconds);
    void RunPendingStarts();
    bool SimulateFrame(float frameSeconds);  // true when it loaded a scene
    bool FinishFrame();                      // destroys, then a requested scene load
    template <std::uint32_t Hook>
    void RunHook(std::vector<Component*>& list);
    void RunRoutines(float dt);
    void ProcessDestroys();
    void Retire(Entity& e);  // OnDisable/OnDestroy, marked destroyed
    void Retire(Component& c);
    void Release(Entity& e);  // unlinked and freed
    void Release(Component& c);
    void CompactHookLists();

    WorldOptions options_;
    std::unique_ptr<Content> content_;
    std::vector<std::unique_ptr<FrameSystem>> systems_;
    std::vector<std::unique_ptr<Entity>> roots_;
    std::vector<Component*> pendingStart_;
    std::vector<Component*> updaters_, fixedUpdaters_, lateUpdaters_, frameUpdaters_;
    std::vector<RefBase> destroyQueue_;
    std::vector<DelayedDestroy> delayedDestroys_;
    std::vector<Routine> routines_;
    std::uint64_t nextRoutineId_ = 1;
    bool hooksDirty_ = false;
    int sceneIndex_ = -1;
    int pendingScene_ = -1;
    std::size_t entityCount_ = 0;
    TimeState time_;
    std::unordered_map<const Entity*, ShownPose> shownPoses_;
    RandomGenerator random_;
    World* previous_ = nullptr;
};

template <class T>
T* World::FindObjectOfType(bool includeInactive) const {
    T* found = nullptr;
    ForEachEntity([&](Entity& e) {
        if (!includeInactive && !e.activeInHierarchy()) return false;
        for (auto& c : e.components())
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) {
                found = t;
                return true;
            }
        return false;
    });
    return found;
}

template <class T>
std::vector<T*> World::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    ForEachEntity([&](Entity& e) {
        if (!includeInactive && !e.activeInHierarchy()) return false;
        for (auto& c : e.components())
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) out.push_back(t);
        return false;
    });
    return out;
}

// The engine calls game code reaches for, on the current world.
Entity* Instantiate(const Template& t, Transform* parent = nullptr);
Entity* Instantiate(const Template& t, Vec3 position, Quat rotation, Transform* parent = nullptr);
Entity* CreateEntity(std::string name, Transform* parent = nullptr);
void Destroy(Entity* e, float delaySeconds = 0);
void Destroy(Component* c, float delaySeconds = 0);
void DontDestroyOnLoad(Entity& e);
template <class T>
T* FindObjectOfType() {
    return World::Current().FindObjectOfType<T>();
}

class SceneManager {
public:
    static void LoadScene(int index) { World::Current().LoadScene(index); }
    static int activeSceneIndex() { return World::Current().sceneIndex(); }
};

}  // namespace engine
