#include "engine/core/World.h"

#include <chrono>
#include <cmath>

#include <algorithm>
#include <cstdio>

#include "engine/core/Assert.h"
#include "engine/core/Content.h"
#include "engine/core/Registry.h"

namespace engine {

namespace {
World* g_current = nullptr;

struct SystemEntry {
    int order;
    std::function<std::unique_ptr<FrameSystem>()> make;
};
std::vector<SystemEntry>& SystemEntries() {
    static std::vector<SystemEntry> entries;
    return entries;
}
std::vector<void (*)()>& RunStartHooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
// References written as text name an entity of the running world.
Entity* FindInCurrentWorld(const std::string& name) {
    return g_current ? g_current->FindEntity(name, true) : nullptr;
}
}  // namespace

void RegisterFrameSystem(int order, std::function<std::unique_ptr<FrameSystem>()> make) {
    auto& e = SystemEntries();
    e.push_back({order, std::move(make)});
    std::stable_sort(e.begin(), e.end(),
                     [](const SystemEntry& a, const SystemEntry& b) { return a.order < b.order; });
}

void World::AddRunStartHook(void (*hook)()) {
    auto& hooks = RunStartHooks();
    if (std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

World::World(WorldOptions options) : options_(std::move(options)), random_(options_.seed) {
    previous_ = g_current;
    g_current = this;
    Registry::SetEntityLookup(&FindInCurrentWorld);
    for (auto hook : RunStartHooks()) hook();
    if (!options_.contentDir.empty()) content_ = std::make_unique<Content>(options_.contentDir);
    for (auto& e : SystemEntries()) systems_.push_back(e.make());
}

World::~World() {
    // The application is ending: every component gets OnDisable and OnDestroy.
    g_current = this;
    for (auto& r : roots_)
        if (r && !r->destroyRequested_) destroyQueue_.emplace_back().reset(r.get());
    for (int guard = 0; guard < 8 && !destroyQueue_.empty(); ++guard) ProcessDestroys();
    roots_.clear();
    systems_.clear();
    g_current = previous_;
}

World& World::Current() {
    return *g_current;
}
bool World::HasCurrent() {
    return g_current != nullptr;
}

// ---- the frame ---------------------------------------------------------------------------

// The one place that fixes the order of a frame. A shown frame:
//   1. input                        (systems' OnInput: platform events, pointer, UI events)
//   2. the simulated frames the time scale owes (one at scale 1), each:
//      a. Start for newcomers
//      b. the fixed steps that are due: FixedUpdate, then the physics step of fixedDeltaTime,
//         which delivers trigger and collision callbacks
//      c. Update
//      d. timed routines
//      e. tweens
//      f. LateUpdate
//      g. deferred destroys, then a requested scene load (which ends the shown frame's
//         simulation: the new scene starts on the next shown frame)
//   3. FrameUpdate, on unscaled time; then deferred destroys and a requested scene load again
//      (a button pressed while paused can leave the scene)
//   4. render
// Physics steps therefore act on what the previous frame's Update decided. Every simulated
// frame is as long as the shown frame, whatever the scale, so the sequence of simulated frames
// and physics steps is the same at every scale.
void World::RunFrame(float frameSeconds, float simulatedFrameSeconds) {
    g_current = this;
    TimeState& t = time_;
    const float frame = std::min(frameSeconds, 1.0f / 3.0f);
    const float simulated = simulatedFrameSeconds > 0 ? simulatedFrameSeconds : frame;
    t.simulatedFrameLength = simulated;
    t.unscaledDeltaTime = frame;
    t.deltaTime = frame;
    t.unscaledTime += frame;

    for (auto& s : systems_) s->OnInput();  // 1

    // 2: what the scale owes; an owed frame that the budget cuts is dropped, not carried.
    t.frameCredit += simulatedFrameSeconds > 0 ? t.timeScale * frame / simulated : t.timeScale;
    const double owed = std::floor(t.frameCredit + 1e-6);
    t.frameCredit = std::max(0.0, t.frameCredit - owed);
    const int want = static_cast<int>(std::min<double>(owed, 1 << 20));
    int ran = 0;
    int cut = 0;  // owed frames the budget left out
    const auto started = std::chrono::steady_clock::now();
    const float scaleAtStart = t.timeScale;
    while (ran < want) {
        // A scale changed by a simulated frame holds from that frame on: the rest of what the
        // old scale owed is not run (the round decided at four times speed stops there).
        if (t.timeScale != scaleAtStart) {
            t.frameCredit = 0;
            break;
        }
        if (ran >= std::max(1, t.maxSimulatedFrames) ||
            (ran > 0 && t.simulationBudget > 0 &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                 t.simulationBudget)) {
            cut = want - ran;
            break;
        }
        ++ran;
        if (SimulateFrame(simulated)) break;  // a new scene: its first frame is the next shown one
    }
    t.simulatedLastFrame = ran;
    // The shortfall, in time scale (simulated seconds lost per shown second), fades over about
    // a second of shown frames.
    const float lost = frame > 0 ? static_cast<float>(cut) * simulated / frame : 0;
    const float fade = 1 - std::exp(-frame / 0.7f);
    t.shortfall += (lost - t.shortfall) * fade;
    if (t.shortfall < 1e-4f) t.shortfall = 0;
    t.deltaTime = frame;

    // 3; while no simulated frame ran, what the input made starts here, as it would have there.
    if (ran == 0) RunPendingStarts();
    RunHook<kHookFrameUpdate>(frameUpdaters_);
    FinishFrame();

    for (auto& s : systems_) s->OnRender();  // 4
    ++t.frameCount;
}

bool World::SimulateFrame(float frame) {
    TimeState& t = time_;
    t.inSimulation = true;
    t.deltaTime = frame;
    t.time += frame;

    RunPendingStarts();  // a

    t.fixedAccumulator += frame;  // b
    const double step = t.fixedDeltaTime;
    while (step > 0 && t.fixedAccumulator + 1e-9 >= step) {
        t.fixedAccumulator -= step;
        t.inFixedStep = true;
        RunHook<kHookFixedUpdate>(fixedUpdaters_);
        for (auto& s : systems_) s->OnPhysicsStep(static_cast<float>(step));
        t.inFixedStep = false;
        t.fixedTime += step;
    }
    RunPendingStarts();  // whatever the fixed steps created starts before its first Update

    RunHook<kHookUpdate>(updaters_);              // c
    RunRoutines(frame);                           // d
    for (auto& s : systems_) s->OnTweens(frame);  // e
    RunHook<kHookLateUpdate>(lateUpdaters_);      // f
    ++t.simulatedFrames;
    for (auto& s : systems_) s->OnSimulatedFrame();
    t.inSimulation = false;

    return FinishFrame();  // g
}

bool World::FinishFrame() {
    ProcessDestroys();
    bool loaded = false;
    if (pendingScene_ >= 0) {
        int index = pendingScene_;
        pendingScene_ = -1;
        for (auto& s : systems_) s->OnSceneLoading(index);
        LoadSceneNow(index);
        ProcessDestroys();  // duplicates the new scene's creation steps threw out
        loaded = true;
    }
    if (hooksDirty_) CompactHookLists();
    return loaded;
}

void World::RunPendingStarts() {
    if (pendingStart_.empty()) return;
    // Starts that create components leave those for the next pass.
    std::vector<Component*> batch;
    batch.swap(pendingStart_);
    std::vector<Component*> keep;
    for (Component* c : batch) {
        if (c->destroyed_) continue;
        if (c->started_) continue;
        if (c->isActiveAndEnabled() && c->awoken_) {
            c->started_ = true;
            c->Start();
        } else {
            keep.push_back(c);
        }
    }
    keep.insert(keep.end(), pendingStart_.begin(), pendingStart_.end());
    pendingStart_.swap(keep);
}

template <std::uint32_t Hook>
void World::RunHook(std::vector<Component*>& list) {
    // Components added meanwhile wait for their Start; the size is fixed for this pass.
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Destroyed components leave the lists only between passes (CompactHookLists).
        RAGTAG_ASSERT(list.size() >= n, "a hook list shrank during its own pass");
        Component* c = list[i];
        if (c->destroyed_ || !c->started_ || !c->enabled_ || !c->entity_->activeInHierarchy_)
            continue;
        if constexpr (Hook == kHookUpdate)
            c->Update();
        else if constexpr (Hook == kHookFixedUpdate)
            c->FixedUpdate();
        else if constexpr (Hook == kHookLateUpdate)
            c->LateUpdate();
        else
            c->FrameUpdate();
    }
}

// ---- entities ----------------------------------------------------------------------------

Entity* World::CreateEntity(std::string name, Transform* parent) {
    auto e = std::make_unique<Entity>(std::move(name));
    Entity* raw = e.get();
    raw->world_ = this;
    ++entityCount_;
    if (parent && parent->entity().world() == this) {
        raw->parent_ = &parent->entity();
        raw->activeInHierarchy_ = raw->parent_->activeInHierarchy_;
        raw->parent_->children_.push_back(std::move(e));
    } else {
        roots_.push_back(std::move(e));
    }
    return raw;
}

Entity* World::Instantiate(const Template& t, Transform* parent) {
    return Instantiate(t.root(), parent);
}

Entity* World::Instantiate(const Template& t, Vec3 position, Quat rotation, Transform* parent) {
    std::unique_ptr<Entity> copy = Cloner::Clone(t.root());
    copy->transform().setLocalPosition(position);
    copy->transform().setLocalRotation(rotation);
    Entity* raw = copy.get();
    // Placement is in world space, as with any instantiation at a position.
    if (parent && parent->entity().world() == this) {
        raw->parent_ = &parent->entity();
        parent->entity().children_.push_back(std::move(copy));
        raw->transform().setPosition(position);
        raw->transform().setRotation(rotation);
    } else {
        roots_.push_back(std::move(copy));
    }
    Adopt(*raw, nullptr);
    return raw;
}

Entity* World::Instantiate(const Entity& original, Transform* parent) {
    std::unique_ptr<Entity> copy = Cloner::Clone(original);
    Entity* raw = copy.get();
    if (parent && parent->entity().world() == this) {
        raw->parent_ = &parent->entity();
        parent->entity().children_.push_back(std::move(copy));
    } else {
        roots_.push_back(std::move(copy));
    }
    Adopt(*raw, nullptr);
    return raw;
}

void World::Adopt(Entity& e, Transform*) {
    Enroll(e);
    bool parentActive = e.parent_ ? e.parent_->activeInHierarchy_ : true;
    // Computed quietly first, then activated, so hooks see a consistent tree.
    auto settle = [](Entity& x, bool pa, auto& self) -> void {
        x.activeInHierarchy_ = pa && x.activeSelf_;
        for (auto& ch : x.children_) self(*ch, x.activeInHierarchy_, self);
    };
    settle(e, parentActive, settle);
    Activate(e);
}

void World::Enroll(Entity& e) {
    e.world_ = this;
    ++entityCount_;
    for (auto& c : e.components_) EnrollComponent(*c);
    for (auto& ch : e.children_) Enroll(*ch);
}

void World::EnrollComponent(Component& c) {
    if (c.hooks_ & kHookUpdate) updaters_.push_back(&c);
    if (c.hooks_ & kHookFixedUpdate) fixedUpdaters_.push_back(&c);
    if (c.hooks_ & kHookLateUpdate) lateUpdaters_.push_back(&c);
    if (c.hooks_ & kHookFrameUpdate) frameUpdaters_.push_back(&c);
    pendingStart_.push_back(&c);
}

void World::Activate(Entity& e) {
    if (!e.activeInHierarchy_ || e.destroyed_) return;
    for (std::size_t i = 0; i < e.components_.size(); ++i) DeliverEnable(*e.components_[i]);
    for (std::size_t i = 0; i < e.children_.size(); ++i) Activate(*e.children_[i]);
}

void World::DeliverEnable(Component& c) {
    if (c.destroyed_ || !c.entity_->activeInHierarchy_) return;
    if (!c.awoken_) {
        c.awoken_ = true;
        c.Awake();
    }
    if (c.enabled_ && !c.enableDelivered_ && !c.destroyed_ && c.entity_->activeInHierarchy_) {
        c.enableDelivered_ = true;
        c.OnEnable();
    }
}

void World::DeliverDisable(Component& c) {
    if (!c.enableDelivered_) return;
    c.enableDelivered_ = false;
    c.OnDisable();
}

void World::NotifyDeactivated(Entity& e) {
    for (auto& c : e.components_) StopRoutines(*c);
    for (auto& s : systems_) s->OnEntityDeactivated(e);
}

void World::MarkSurvivesSceneLoad(Entity& e) {
    e.root()->survivesSceneLoad_ = true;
}

void World::RequestDestroy(Object& o, bool& requested, float delaySeconds) {
    if (delaySeconds > 0) {
        delayedDestroys_.push_back({{}, delaySeconds});
        delayedDestroys_.back().target.reset(&o);
        return;
    }
    if (requested) return;
    requested = true;
    destroyQueue_.emplace_back().reset(&o);
}

void World::Destroy(Entity* e, float delaySeconds) {
    if (!e || e->world_ != this || e->destroyed_) return;
    RequestDestroy(*e, e->destroyRequested_, delaySeconds);
}

void World::Destroy(Component* c, float delaySeconds) {
    if (!c || !c->entity_ || c->entity_->world_ != this || c->destroyed_) return;
    RequestDestroy(*c, c->destroyRequested_, delaySeconds);
}

void World::ProcessDestroys() {
    // OnDestroy may destroy more; keep going until the queue is empty. Each batch runs every
    // hook first, then drops the hook lists' entries, then frees memory.
    while (!destroyQueue_.empty()) {
        std::vector<RefBase> batch;
        batch.swap(destroyQueue_);
        for (RefBase& r : batch) {
            Object* o = r.object();
            if (auto* e = dynamic_cast<Entity*>(o))
                Retire(*e);
            else if (auto* c = dynamic_cast<Component*>(o))
                Retire(*c);
        }
        CompactHookLists();
        for (RefBase& r : batch) {
            Object* o = r.object();
            if (auto* e = dynamic_cast<Entity*>(o))
                Release(*e);
            else if (auto* c = dynamic_cast<Component*>(o))
                Release(*c);
        }
    }
}

void World::Retire(Entity& e) {
    if (e.destroyed_) return;
    // Hooks first, on the whole subtree, while everything is still in place.
    if (e.activeInHierarchy_) {
        e.RecomputeActive(false);  // OnDisable down the tree
    }
    auto mark = [this](Entity& x, auto& self) -> void {
        x.destroyed_ = true;
        for (std::size_t i = 0; i < x.components_.size(); ++i) {
            Component& c = *x.components_[i];
            if (c.destroyed_) continue;
            c.destroyed_ = true;
            StopRoutines(c);
            if (c.awoken_) c.OnDestroy();
        }
        for (std::size_t i = 0; i < x.children_.size(); ++i) self(*x.children_[i], self);
    };
    mark(e, mark);
    hooksDirty_ = true;
}

void World::Release(Entity& e) {
    auto count = [](Entity& x, auto& self) -> std::size_t {
        std::size_t n = 1;
        for (auto& ch : x.children_) n += self(*ch, self);
        return n;
    };
    entityCount_ -= count(e, count);
    auto& list = e.parent_ ? e.parent_->children_ : roots_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &e) {
            std::unique_ptr<Entity> doomed = std::move(*it);
            list.erase(it);
            break;  // freed here: Refs to it read as none from now on
        }
}

void World::Retire(Component& c) {
    if (c.destroyed_) return;
    DeliverDisable(c);
    c.destroyed_ = true;
    StopRoutines(c);
    if (c.awoken_) c.OnDestroy();
    hooksDirty_ = true;
}

void World::Release(Component& c) {
    auto& list = c.entity_->components_;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == &c) {
            std::unique_ptr<Component> doomed = std::move(*it);
            list.erase(it);
            break;
        }
}

void World::CompactHookLists() {
    if (!hooksDirty_) return;
    auto dead = [](Component* c) { return c->destroyed_; };
    for (auto* list :
         {&updaters_, &fixedUpdaters_, &lateUpdaters_, &frameUpdaters_, &pendingStart_})
        list->erase(std::remove_if(list->begin(), list->end(), dead), list->end());
    hooksDirty_ = false;
}

// ---- routines ----------------------------------------------------------------------------

std::uint64_t World::StartRoutine(Component* owner, float seconds, std::function<void()> fn) {
    std::uint64_t id = nextRoutineId_++;
    routines_.push_back({id, Ref<Component>(owner), owner != nullptr, seconds, std::move(fn)});
    return id;
}

void World::StopRoutine(std::uint64_t id) {
    for (auto& r : routines_)
        if (r.id == id) r.fn = nullptr;
}

void World::StopRoutines(const Component& owner) {
    for (auto& r : routines_)
        if (r.owned && r.owner.get() == &owner) r.fn = nullptr;
}

void World::RunRoutines(float dt) {
    // Delayed destroys share the clock.
    for (auto& d : delayedDestroys_) {
        d.remaining -= dt;
        if (d.remaining <= 0) {
            Object* o = d.target.object();
            if (auto* e = dynamic_cast<Entity*>(o))
                Destroy(e);
            else if (auto* c = dynamic_cast<Component*>(o))
                Destroy(c);
        }
    }
    std::erase_if(delayedDestroys_, [](const DelayedDestroy& d) { return d.remaining <= 0; });

    // Routines started while these run wait at least until the next frame.
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Routine& r = routines_[i];
        if (!r.fn) continue;
        if (r.owned && !r.owner.get()) {
            r.fn = nullptr;
            continue;
        }
        r.remaining -= dt;
        if (r.remaining > 1e-7) continue;
        auto fn = std::move(r.fn);
        r.fn = nullptr;
        fn();  // may push to routines_: r is not used after this
    }
    std::erase_if(routines_, [](const Routine& r) { return !r.fn; });
}

// ---- scenes ------------------------------------------------------------------------------

void World::LoadScene(int index) {
    pendingScene_ = index;
}

void World::LoadSceneNow(int index) {
    if (!content_ || !content_->HasScene(index)) {
        std::fprintf(stderr, "ragtag: there is no scene %d\n", index);
        return;
    }
    const Template& scene = content_->Scene(index);
    for (auto& r : roots_)
        if (!r->survivesSceneLoad_ && !r->destroyed_) Destroy(r.get());
    ProcessDestroys();
    if (hooksDirty_) CompactHookLists();
    sceneIndex_ = index;
    // The new scene's fixed steps start with its first frame: which frames run a step must not
    // depend on how many frames the scene before it lasted.
    time_.fixedAccumulator = 0;
    std::vector<const Entity*> originals;
    for (auto& root : scene.roots()) originals.push_back(root.get());
    // One copy for all roots, so references between them follow the copies.
    std::vector<Entity*> fresh;
    for (auto& copy : Cloner::CloneAll(originals)) {
        fresh.push_back(copy.get());
        roots_.push_back(std::move(copy));
    }
    for (Entity* e : fresh) Adopt(*e, nullptr);
}

// ---- searches ----------------------------------------------------------------------------

bool World::ForEachEntity(const std::function<bool(Entity&)>& fn) const {
    auto walk = [&fn](Entity& e, auto& self) -> bool {
        if (e.destroyed_) return false;
        if (fn(e)) return true;
        for (std::size_t i = 0; i < e.children_.size(); ++i)
            if (self(*e.children_[i], self)) return true;
        return false;
    };
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (walk(*roots_[i], walk)) return true;
    return false;
}

Component* World::FindObjectOfType(const ComponentInfo& info, bool includeInactive) const {
    Component* found = nullptr;
    ForEachEntity([&](Entity& e) {
        if (!includeInactive && !e.activeInHierarchy()) return false;
        found = e.GetComponent(info);
        return found != nullptr;
    });
    return found;
}

std::vector<Component*> World::FindObjectsOfType(const ComponentInfo& info,
                                                 bool includeInactive) const {
    std::vector<Component*> out;
    ForEachEntity([&](Entity& e) {
        if (!includeInactive && !e.activeInHierarchy()) return false;
        for (auto& c : e.components())
            if (!c->isDestroyed() && info.accepts(*c)) out.push_back(c.get());
        return false;
    });
    return out;
}

Entity* World::FindEntity(const std::string& name, bool includeInactive) const {
    Entity* found = nullptr;
    ForEachEntity([&](Entity& e) {
        if (e.name == name && (includeInactive || e.activeInHierarchy())) found = &e;
        return found != nullptr;
    });
    return found;
}

// ---- facade ------------------------------------------------------------------------------

Entity* Instantiate(const Template& t, Transform* parent) {
    return World::Current().Instantiate(t, parent);
}
Entity* Instantiate(const Template& t, Vec3 position, Quat rotation, Transform* parent) {
    return World::Current().Instantiate(t, position, rotation, parent);
}
Entity* CreateEntity(std::string name, Transform* parent) {
    return World::Current().CreateEntity(std::move(name), parent);
}
void Destroy(Entity* e, float delaySeconds) {
    World::Current().Destroy(e, delaySeconds);
}
void Destroy(Component* c, float delaySeconds) {
    World::Current().Destroy(c, delaySeconds);
}
void DontDestroyOnLoad(Entity& e) {
    World::Current().MarkSurvivesSceneLoad(e);
}

// ---- time ----------------------------------------------------------------------------------

float Time::deltaTime() {
    auto& t = World::Current().time();
    return t.inFixedStep ? t.fixedDeltaTime : t.deltaTime;
}
float Time::unscaledDeltaTime() {
    return World::Current().time().unscaledDeltaTime;
}
float Time::time() {
    return static_cast<float>(World::Current().time().time);
}
float Time::unscaledTime() {
    return static_cast<float>(World::Current().time().unscaledTime);
}
float Time::fixedDeltaTime() {
    return World::Current().time().fixedDeltaTime;
}
void Time::setFixedDeltaTime(float s) {
    if (s > 0) World::Current().time().fixedDeltaTime = s;
}
float Time::timeScale() {
    return World::Current().time().timeScale;
}
void Time::setTimeScale(float s) {
    World::Current().time().timeScale = std::isfinite(s) && s > 0 ? s : 0;
}
float Time::speedReached() {
    const TimeState& t = World::Current().time();
    return std::max(0.0f, t.timeScale - t.shortfall);
}
std::int64_t Time::frameCount() {
    return World::Current().time().frameCount;
}

}  // namespace engine
