// The real game's melee: 63 against 63 in the sandbox of battle scene 1, placed by taps, a
// mixed roster, every unit fighting and asking for a navigation path every step. Each step of
// the game is timed as a whole and split by phase; right after it the same Bullet bodies,
// shapes and constraints, in a world of their own with the same solver settings, take the same
// step with no engine around them, so both meet the same machine and the same contacts.
//
// How the figures are taken (all in one run, one core):
//   - game step: World::RunFrame of exactly one fixed step (frames of 1/50 s), less the
//     benchmark's own work inside it (the raw world's snapshot and the replayed path queries).
//   - phases: self time (nested callees excluded) of the frame's parts, marked by frame systems
//     placed around the engine's own (input and UI 0/111, physics 199/201, navigation 401,
//     tweens 299/301, render 0/last), a component that runs first in every hook list, and the
//     unit components built as timing subclasses (while the benchmark runs, the registry
//     creates them for the roster's templates; the engine is not changed).
//   - navigation: the path queries are inside the unit's own FixedUpdate; right after the
//     FixedUpdates the same queries (same agent, same destination, same mesh) are asked again
//     and timed, and that time is taken off the brains' figure. The replay finds warm caches,
//     so it reads a little low.
//   - two passes over the same (deterministic) battle: first the game alone, which gives the
//     real-time factor and the split; then the game beside the raw world, step for step,
//     which gives the ratio. Beside the raw world the game's step reads slower (the copy's
//     twice as many bodies take the caches' room between the game's steps), so that pass
//     also prints its own real-time figure, realtime_factor_beside_raw.
//   - raw Bullet: the engine's btDiscreteDynamicsWorld is copied at the entry of its single
//     step (Bullet's "internalSingleStepSimulation" profile zone: transforms, velocities,
//     forces, sleep state, everything the engine and the game set up for that step), the copy
//     is stepped with stepSimulation after the frame and compared body by body with the
//     engine's result. Bullet has added gravity to the forces by then, so the copies carry it
//     in their force and have no gravity of their own (the same work). The copies' contact
//     caches (warm-start impulses) and pair order are their own, so results are close to the
//     engine's but seldom equal to the bit. Both worlds share the engine's shapes.
//   - the split printed: physics (the engine's physics system: Bullet's step, and the sync,
//     pair reading and callbacks around it, weapon hits excluded), navigation (path queries
//     and obstacle carving), unit brains (Movement's FixedUpdate less its path queries, and
//     its Update: targeting), limbs, helper force and animation (CopyLimb, ConstantForce,
//     Animator), weapons (Weapon: cooldown, swing, hits and the damage they deal), the rest
//     (input and UI, starts, other components, routines, tweens, destroys, render steps).
// Experiments by difference (environment variables, figures in the same output):
//   RAGTAG_FIGHT_SECONDS=S    a shorter battle (profiling runs)
//   RAGTAG_FIGHT_OFF=A,B      deactivates the named scene entities before the start
//   RAGTAG_FIGHT_RAW_NO_SELF  the raw world skips pairs inside one unit (the game unchanged)
//   RAGTAG_FIGHT_GAME_ONLY    no raw world: the game step alone (for a profiler)
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/driver/ScriptDriver.h"
#include "app/driver/UiActions.h"
#include "bench/Bench.h"
#include "engine/anim/Animator.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "game/units/CopyLimb.h"
#include "game/units/Movement.h"
#include "game/weapons/Weapon.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;

constexpr float kPlanFrame = 1.0f / 60.0f;  // headless frames while placing
constexpr float kStep = 0.02f;              // one fixed step per battle frame
constexpr int kPerSide = 63;                // 9 columns × 7 rows in each placement area
constexpr float kBattleSeconds = 20;

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// ---- self-time accounting ------------------------------------------------------------------

enum Cat : int {
    kRest,          // the frame outside every part below: starts, LateUpdate, destroys
    kFixedOther,    // FixedUpdates of components without a timer of their own
    kPhysics,       // the engine's physics system less Bullet's step: sync, pairs, callbacks
    kBullet,        // Bullet's single step inside the game (internalSingleStepSimulation)
    kNavObstacles,  // the navigation system's step (obstacle carving)
    kUpdateOther,   // Updates without a timer of their own, and timed routines
    kBrainFixed,    // Movement::FixedUpdate (walking, turning, attack decision, path queries)
    kBrainUpdate,   // Movement::Update (targeting, despawn)
    kLimbs,         // CopyLimb::FixedUpdate
    kHelper,        // ConstantForce::FixedUpdate
    kAnimation,     // Animator::Update
    kWeapon,        // Weapon: cooldown, swing, hits (with the damage they deal)
    kBench,         // the benchmark's own work inside a frame: left out of every figure
    kNavReplay,     // the replayed path queries (kept apart from kBench to report them)
    kInputUI,       // the input and UI systems' part of the frame (pointer, UI events)
    kTweens,        // the tween system
    kRender,        // every system's render step (headless: no drawing)
    kCatCount
};

struct Profiler {
    bool on = false;
    struct Open {
        int cat;
        std::int64_t start;
        std::int64_t child;
    };
    std::array<Open, 64> stack{};
    int depth = 0;
    std::array<std::int64_t, kCatCount> self{};
    std::int64_t events = 0;
};
Profiler g_prof;

bool Enter(int cat) {
    if (!g_prof.on || g_prof.depth >= static_cast<int>(g_prof.stack.size())) return false;
    g_prof.stack[static_cast<std::size_t>(g_prof.depth++)] = {cat, Now(), 0};
    ++g_prof.events;
    return true;
}
void Leave() {
    if (g_prof.depth == 0) return;
    const Profiler::Open o = g_prof.stack[static_cast<std::size_t>(--g_prof.depth)];
    const std::int64_t elapsed = Now() - o.start;
    g_prof.self[static_cast<std::size_t>(o.cat)] += elapsed - o.child;
    if (g_prof.depth > 0) g_prof.stack[static_cast<std::size_t>(g_prof.depth - 1)].child += elapsed;
}
// Closes a phase opened by another hook, only if it is the one open.
void LeaveIf(int cat) {
    if (g_prof.depth > 0 && g_prof.stack[static_cast<std::size_t>(g_prof.depth - 1)].cat == cat)
        Leave();
}
struct Scope {
    bool entered;
    explicit Scope(int cat) : entered(Enter(cat)) {}
    ~Scope() {
        if (entered) Leave();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// ---- the unit components with timers ------------------------------------------------------

struct NavQuery {
    Ref<NavMeshAgent> agent;
    Vec3 destination;
};
std::vector<NavQuery> g_navQueries;

bool BoolField(const Component& c, const char* name) {
    const FieldInfo* f = c.info() ? c.info()->FindField(name) : nullptr;
    return f && *static_cast<bool*>(f->address(const_cast<Component*>(&c)));
}

class TimedMovement : public game::Movement {
public:
    void FixedUpdate() override {
        Scope s(kBrainFixed);
        {
            // The query this step will ask, in the game's own conditions.
            Scope b(kBench);
            if (b.entered && !isDead && !isStandby && hip && navAgent && currentTarget &&
                currentTarget->hip && !BoolField(*this, "IsManual") &&
                BoolField(*this, "IsNavMesh"))
                g_navQueries.push_back({navAgent, currentTarget->hip->position()});
        }
        game::Movement::FixedUpdate();
    }
    void Update() override {
        Scope s(kBrainUpdate);
        game::Movement::Update();
    }
};

class TimedCopyLimb : public game::CopyLimb {
public:
    void FixedUpdate() override {
        Scope s(kLimbs);
        game::CopyLimb::FixedUpdate();
    }
};

class TimedConstantForce : public ConstantForce {
public:
    void FixedUpdate() override {
        Scope s(kHelper);
        ConstantForce::FixedUpdate();
    }
};

class TimedAnimator : public Animator {
public:
    void Update() override {
        Scope s(kAnimation);
        Animator::Update();
    }
};

class TimedWeapon : public game::Weapon {
public:
    void Update() override {
        Scope s(kWeapon);
        game::Weapon::Update();
    }
    void WhenAttack() override {
        Scope s(kWeapon);
        game::Weapon::WhenAttack();
    }
    void OnTriggerEnter(Collider& other) override {
        Scope s(kWeapon);
        game::Weapon::OnTriggerEnter(other);
    }
};

// While it lives, content and clones make the timing subclasses for these types.
class TimedTypes {
public:
    TimedTypes() {
        Swap<TimedMovement>("Movement");
        Swap<TimedCopyLimb>("CopyLimb");
        Swap<TimedConstantForce>("ConstantForce");
        Swap<TimedAnimator>("Animator");
        Swap<TimedWeapon>("Weapon");
    }
    ~TimedTypes() {
        for (auto& [info, create] : saved_) info->create = create;
    }
    bool complete() const { return saved_.size() == 5; }

private:
    template <class W>
    void Swap(const char* name) {
        // Registered infos are built at start-up and never const underneath.
        auto* info = const_cast<ComponentInfo*>(Registry::FindComponent(name));
        if (!info) return;
        saved_.emplace_back(info, info->create);
        info->create = [] { return std::unique_ptr<Component>(std::make_unique<W>()); };
    }
    std::vector<std::pair<ComponentInfo*, std::function<std::unique_ptr<Component>()>>> saved_;
};

// ---- raw Bullet: the same bodies in a world of their own -------------------------------------

// btGeneric6DofSpring2Constraint keeps its parameter flags (ERP/CFM per axis) protected.
struct SpringFlags : btGeneric6DofSpring2Constraint {
    static int btGeneric6DofSpring2Constraint::*Member() { return &SpringFlags::m_flags; }
};

// With RAGTAG_FIGHT_RAW_NO_SELF set, the copies carry their unit's number above the engine's
// group bits and the raw world skips pairs within one unit: what the step would cost if a
// ragdoll's parts did not collide with each other (the engine's step is not changed).
constexpr int kUnitShift = 16;

// The unit (the entity with Movement) an engine collision object belongs to, if any.
const Entity* UnitOf(const btCollisionObject* o) {
    const auto* tag = static_cast<const phys::Tag*>(o->getUserPointer());
    if (!tag) return nullptr;
    const Entity* e = tag->body       ? tag->body->entity
                      : tag->collider ? &tag->collider->owner->entity()
                                      : nullptr;
    for (; e; e = e->parent())
        if (e->GetComponent<game::Movement>()) return e;
    return nullptr;
}

class RawFilter : public btOverlapFilterCallback {
public:
    std::array<std::array<bool, 32>, 32> ignore{};
    // The engine's pair rule (see PhysicsSystem's Filter), over the same proxy groups.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const int g0 = p0->m_collisionFilterGroup, g1 = p1->m_collisionFilterGroup;
        const int any = g0 | g1;
        if (!(any & phys::kHasBody) || (any & phys::kNoCollide)) return false;
        if (!(any & (phys::kTriggerObject | phys::kDynamicSolid))) return false;
        if (const int unit = g0 >> kUnitShift; unit != 0 && unit == g1 >> kUnitShift) return false;
        return !ignore[static_cast<std::size_t>(g0 & phys::kLayerBits)]
                      [static_cast<std::size_t>(g1 & phys::kLayerBits)];
    }
};

struct Signature {
    const btCollisionShape* shape = nullptr;
    int flags = 0, group = 0, mask = 0;
    bool body = false;
    bool operator==(const Signature&) const = default;
};
Signature SignatureOf(const btCollisionObject* o) {
    Signature s;
    s.shape = o->getCollisionShape();
    s.flags = o->getCollisionFlags();
    if (const btBroadphaseProxy* p = o->getBroadphaseHandle()) {
        s.group = p->m_collisionFilterGroup;
        s.mask = p->m_collisionFilterMask;
    }
    s.body = btRigidBody::upcast(o) != nullptr;
    return s;
}

// What a step starts from, read at the entry of the engine's stepSimulation.
struct State {
    const btCollisionObject* src;
    Signature sig;
    btTransform wt, iwt;
    btVector3 lv, av, ilv, iav, force, torque;
    int activation;
    btScalar deactivation;
};

class RawMirror {
public:
    // filtered: the game's own pair rules too (no pairs inside one unit, no contact generation
    // for trigger pairs), so that the ratio against it is the engine's own overhead.
    RawMirror(PhysicsSystem& sys, bool filtered)
        : engine_(sys.dynamics()), noSelf_(filtered || std::getenv("RAGTAG_FIGHT_RAW_NO_SELF")) {
        if (filtered) dispatcher_.setNearCallback(&NoTriggerContacts);
        raw_.setGravity(engine_.getGravity());
        raw_.getSolverInfo() = engine_.getSolverInfo();
        raw_.setForceUpdateAllAabbs(false);
        for (int a = 0; a < 32; ++a)
            for (int b = 0; b < 32; ++b)
                filter_.ignore[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] =
                    sys.IgnoresLayers(a, b);
        raw_.getPairCache()->setOverlapFilterCallback(&filter_);
    }
    ~RawMirror() {
        for (auto& j : joints_) raw_.removeConstraint(j.c.get());
        for (auto& t : twins_) RemoveFromRaw(t);
    }

    // Called at the entry of the engine's stepSimulation.
    void Snapshot() {
        const btCollisionObjectArray& arr = engine_.getCollisionObjectArray();
        snapshot_.clear();
        snapshot_.reserve(static_cast<std::size_t>(arr.size()));
        for (int i = 0; i < arr.size(); ++i) {
            const btCollisionObject* o = arr[i];
            State s{};
            s.src = o;
            s.sig = SignatureOf(o);
            s.wt = o->getWorldTransform();
            s.iwt = o->getInterpolationWorldTransform();
            s.ilv = o->getInterpolationLinearVelocity();
            s.iav = o->getInterpolationAngularVelocity();
            s.activation = o->getActivationState();
            s.deactivation = o->getDeactivationTime();
            if (const btRigidBody* rb = btRigidBody::upcast(o)) {
                s.lv = rb->getLinearVelocity();
                s.av = rb->getAngularVelocity();
                s.force = rb->getTotalForce();
                s.torque = rb->getTotalTorque();
            }
            snapshot_.push_back(s);
        }
        snapped_ = true;
    }

    // After the frame: twins for what joined, none for what left, every state as the engine's
    // step started from. Returns false when there was no engine step to copy.
    bool Sync() {
        if (!snapped_) return false;
        snapped_ = false;
        std::unordered_map<const btCollisionObject*, const State*> start;
        start.reserve(snapshot_.size());
        for (const State& s : snapshot_) start[s.src] = &s;

        // Twins whose original left the world or changed kind go first (their constraints
        // with them): the original's shape may be gone.
        const btCollisionObjectArray& arr = engine_.getCollisionObjectArray();
        std::unordered_map<const btCollisionObject*, Signature> live;
        live.reserve(static_cast<std::size_t>(arr.size()));
        for (int i = 0; i < arr.size(); ++i) live[arr[i]] = SignatureOf(arr[i]);
        std::vector<bool> keep(twins_.size(), false);
        for (std::size_t i = 0; i < twins_.size(); ++i) {
            auto it = live.find(twins_[i].src);
            keep[i] = it != live.end() && it->second == twins_[i].sig;
        }
        DropTwins(keep);

        // Newcomers, in the engine's order.
        std::vector<std::size_t> fresh;
        for (int i = 0; i < arr.size(); ++i) {
            const btCollisionObject* o = arr[i];
            if (index_.count(o)) continue;
            ++rebuilt_;
            fresh.push_back(twins_.size());
            AddTwin(o, live[o]);
        }
        for (std::size_t k : fresh) {
            Twin& t = twins_[k];
            for (int i = 0; i < t.src->getNumObjectsWithoutCollision(); ++i) {
                auto it = index_.find(
                    const_cast<btCollisionObject*>(t.src)->getObjectWithoutCollision(i));
                if (it != index_.end())
                    t.obj->setIgnoreCollisionCheck(twins_[it->second].obj, true);
            }
        }
        SyncJoints();

        // States.
        stepped_.clear();
        for (Twin& t : twins_) {
            auto it = start.find(t.src);
            const bool fromStart = it != start.end() && it->second->sig == t.sig;
            CopyState(t, fromStart ? it->second : nullptr);
            if (fromStart) stepped_.push_back(&t);
        }
        return true;
    }

    // The raw step, in milliseconds.
    double Step(float dt) {
        const auto a = Clock::now();
        raw_.stepSimulation(dt, 0, dt);
        return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    }

    // Bodies whose raw result equals the engine's, bit for bit, and how many were compared.
    std::pair<int, int> Compare() const {
        int same = 0, compared = 0;
        for (const Twin* t : stepped_) {
            if (!t->body) continue;
            ++compared;
            same += t->src->getWorldTransform() == t->obj->getWorldTransform() ? 1 : 0;
        }
        return {same, compared};
    }
    int bodies() const { return raw_.getNumCollisionObjects(); }
    int rawPairs() { return raw_.getPairCache()->getNumOverlappingPairs(); }
    int enginePairs() { return engine_.getPairCache()->getNumOverlappingPairs(); }
    int engineManifolds() { return engine_.getDispatcher()->getNumManifolds(); }
    int rawManifolds() { return raw_.getDispatcher()->getNumManifolds(); }
    long rebuilt() const { return rebuilt_; }
    // The solver's rows this step: joints' (as Bullet asks them) and contact points' (a normal
    // and a friction row each), and the joints' rows times the solver's passes over each.
    std::array<int, 3> SolverRows() {
        std::array<int, 3> n{};
        const int world = engine_.getSolverInfo().m_numIterations;
        for (int i = 0; i < engine_.getNumConstraints(); ++i) {
            btTypedConstraint* c = engine_.getConstraint(i);
            if (!c->isEnabled()) continue;
            btTypedConstraint::btConstraintInfo1 info;
            c->getInfo1(&info);
            n[0] += info.m_numConstraintRows;
            const int own = c->getOverrideNumSolverIterations();
            n[2] += info.m_numConstraintRows * (own > 0 ? own : world);
        }
        btDispatcher* d = engine_.getDispatcher();
        for (int i = 0; i < d->getNumManifolds(); ++i)
            n[1] += 2 * d->getManifoldByIndexInternal(i)->getNumContacts();
        return n;
    }
    // The engine's broadphase pairs by kind: [0] both in one unit, [1] two units, [2] a unit
    // and a static solid, [3] a unit and a static trigger (an area, the battlefield's edge),
    // [4] the rest; [5] manifolds with at least one contact point.
    std::array<int, 6> PairKinds() {
        std::array<int, 6> n{};
        btBroadphasePairArray& pairs = engine_.getPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            const auto* a =
                static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
            const auto* b =
                static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
            const Entity* ua = UnitOf(a);
            const Entity* ub = UnitOf(b);
            const btCollisionObject* other = ua ? b : a;
            if (ua && ub)
                ++n[ua == ub ? 0 : 1];
            else if ((ua || ub) && !btRigidBody::upcast(other))
                ++n[other->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE ? 3 : 2];
            else
                ++n[4];
        }
        btDispatcher* d = engine_.getDispatcher();
        for (int i = 0; i < d->getNumManifolds(); ++i)
            n[5] += d->getManifoldByIndexInternal(i)->getNumContacts() > 0 ? 1 : 0;
        return n;
    }

    int constraints() const { return raw_.getNumConstraints(); }

private:
    struct Twin {
        const btCollisionObject* src;
        Signature sig;
        btCollisionObject* obj;  // owned by one of the two below
        btRigidBody* body;
        std::unique_ptr<btRigidBody> rb;
        std::unique_ptr<btCollisionObject> co;
    };
    struct JointTwin {
        const phys::DriveConstraint* src;
        const btCollisionObject* a;  // originals (null: the world)
        const btCollisionObject* b;
        std::unique_ptr<phys::DriveConstraint> c;
    };

    // A trigger pair's objects only overlap in the game (TriggerPair), never make contacts.
    static void NoTriggerContacts(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                  const btDispatcherInfo& info) {
        const int groups =
            pair.m_pProxy0->m_collisionFilterGroup | pair.m_pProxy1->m_collisionFilterGroup;
        if (groups & phys::kTriggerObject) return;
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    }

    static btVector3 Invert(const btVector3& v) {
        return {v.x() != 0 ? 1 / v.x() : 0, v.y() != 0 ? 1 / v.y() : 0, v.z() != 0 ? 1 / v.z() : 0};
    }

    void AddTwin(const btCollisionObject* o, const Signature& sig) {
        Twin t{o, sig, nullptr, nullptr, nullptr, nullptr};
        int group = sig.group;
        if (noSelf_)
            if (const Entity* unit = UnitOf(o)) {
                auto [it, fresh] =
                    unitIds_.try_emplace(unit, static_cast<int>(unitIds_.size()) + 1);
                group |= it->second << kUnitShift;
            }
        btCollisionShape* shape = const_cast<btCollisionShape*>(o->getCollisionShape());
        if (const btRigidBody* src = btRigidBody::upcast(o)) {
            const btScalar inv = src->getInvMass();
            btRigidBody::btRigidBodyConstructionInfo info(inv > 0 ? 1 / inv : 0, nullptr, shape,
                                                          Invert(src->getInvInertiaDiagLocal()));
            info.m_startWorldTransform = src->getWorldTransform();
            info.m_linearDamping = src->getLinearDamping();
            info.m_angularDamping = src->getAngularDamping();
            info.m_friction = src->getFriction();
            info.m_rollingFriction = src->getRollingFriction();
            info.m_spinningFriction = src->getSpinningFriction();
            info.m_restitution = src->getRestitution();
            info.m_linearSleepingThreshold = src->getLinearSleepingThreshold();
            info.m_angularSleepingThreshold = src->getAngularSleepingThreshold();
            t.rb = std::make_unique<btRigidBody>(info);
            t.body = t.rb.get();
            t.obj = t.body;
            t.body->setCollisionFlags(src->getCollisionFlags());
            t.body->setFlags(src->getFlags());
            t.body->setLinearFactor(src->getLinearFactor());
            t.body->setAngularFactor(src->getAngularFactor());
            raw_.addRigidBody(t.body, group, sig.mask);
            t.body->setGravity(btVector3(0, 0, 0));  // it comes with the copied force
        } else {
            t.co = std::make_unique<btCollisionObject>();
            t.obj = t.co.get();
            t.obj->setCollisionShape(shape);
            t.obj->setWorldTransform(o->getWorldTransform());
            t.obj->setCollisionFlags(o->getCollisionFlags());
            t.obj->setFriction(o->getFriction());
            t.obj->setRestitution(o->getRestitution());
            raw_.addCollisionObject(t.obj, group, sig.mask);
        }
        t.obj->setCcdMotionThreshold(o->getCcdMotionThreshold());
        t.obj->setCcdSweptSphereRadius(o->getCcdSweptSphereRadius());
        t.obj->setContactProcessingThreshold(o->getContactProcessingThreshold());
        index_[o] = twins_.size();
        twins_.push_back(std::move(t));
    }

    void RemoveFromRaw(Twin& t) {
        if (t.body)
            raw_.removeRigidBody(t.body);
        else
            raw_.removeCollisionObject(t.obj);
    }

    void DropTwins(const std::vector<bool>& keep) {
        if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) return;
        std::vector<const btCollisionObject*> gone;
        for (std::size_t i = 0; i < twins_.size(); ++i)
            if (!keep[i]) gone.push_back(twins_[i].src);
        auto isGone = [&gone](const btCollisionObject* o) {
            return o && std::find(gone.begin(), gone.end(), o) != gone.end();
        };
        for (auto it = joints_.begin(); it != joints_.end();) {
            if (isGone(it->a) || isGone(it->b)) {
                raw_.removeConstraint(it->c.get());
                it = joints_.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<Twin> kept;
        kept.reserve(twins_.size());
        for (std::size_t i = 0; i < twins_.size(); ++i) {
            if (keep[i])
                kept.push_back(std::move(twins_[i]));
            else
                RemoveFromRaw(twins_[i]);
        }
        twins_ = std::move(kept);
        index_.clear();
        for (std::size_t i = 0; i < twins_.size(); ++i) index_[twins_[i].src] = i;
    }

    btRigidBody* TwinBody(const btRigidBody* src) {
        if (src == &btTypedConstraint::getFixedBody()) return &btTypedConstraint::getFixedBody();
        auto it = index_.find(src);
        return it == index_.end() ? nullptr : twins_[it->second].body;
    }

    void SyncJoints() {
        std::vector<const phys::DriveConstraint*> now;
        for (int i = 0; i < engine_.getNumConstraints(); ++i)
            if (auto* c = dynamic_cast<const phys::DriveConstraint*>(engine_.getConstraint(i)))
                now.push_back(c);
        for (auto it = joints_.begin(); it != joints_.end();) {
            if (std::find(now.begin(), now.end(), it->src) == now.end()) {
                raw_.removeConstraint(it->c.get());
                it = joints_.erase(it);
            } else {
                ++it;
            }
        }
        std::unordered_map<const btTypedConstraint*, JointTwin*> have;
        for (auto& j : joints_) have[j.src] = &j;
        for (const phys::DriveConstraint* src : now) {
            JointTwin* j = have.count(src) ? have[src] : nullptr;
            if (!j) {
                btRigidBody& sa = const_cast<btRigidBody&>(src->getRigidBodyA());
                btRigidBody& sb = const_cast<btRigidBody&>(src->getRigidBodyB());
                btRigidBody* a = TwinBody(&sa);
                btRigidBody* b = TwinBody(&sb);
                if (!a || !b) continue;
                bool noCollide = false;
                for (int k = 0; k < sb.getNumConstraintRefs(); ++k)
                    noCollide |= sb.getConstraintRef(k) == src;
                auto c = std::make_unique<phys::DriveConstraint>(*a, *b, src->getFrameOffsetA(),
                                                                 src->getFrameOffsetB());
                CopyJoint(*src, *c);
                raw_.addConstraint(c.get(), noCollide);
                const bool world = &sa == &btTypedConstraint::getFixedBody();
                joints_.push_back({src, world ? nullptr : &sa, &sb, std::move(c)});
                continue;
            }
            CopyJoint(*src, *j->c);
        }
    }

    static void CopyJoint(const phys::DriveConstraint& src, phys::DriveConstraint& c) {
        auto& s = const_cast<phys::DriveConstraint&>(src);
        for (int a = 0; a < 3; ++a) *c.getRotationalLimitMotor(a) = *s.getRotationalLimitMotor(a);
        *c.getTranslationalLimitMotor() = *s.getTranslationalLimitMotor();
        c.*SpringFlags::Member() = s.*SpringFlags::Member();
        c.spring = src.spring;
        c.maxTorque = src.maxTorque;
        c.damper = src.damper;
        c.anchorLocked = src.anchorLocked;
        c.stepRate = src.stepRate;
        c.limitErp = src.limitErp;
        c.setEnabled(src.isEnabled());
        c.setBreakingImpulseThreshold(src.getBreakingImpulseThreshold());
        c.setOverrideNumSolverIterations(src.getOverrideNumSolverIterations());
        if (!(c.getFrameOffsetA() == src.getFrameOffsetA()) ||
            !(c.getFrameOffsetB() == src.getFrameOffsetB()))
            c.setFrames(src.getFrameOffsetA(), src.getFrameOffsetB());
    }

    void CopyState(Twin& t, const State* s) {
        const btCollisionObject& o = *t.src;
        if (t.body) {
            const btRigidBody& src = *btRigidBody::upcast(&o);
            btRigidBody& rb = *t.body;
            if (rb.getInvMass() != src.getInvMass() ||
                !(rb.getInvInertiaDiagLocal() == src.getInvInertiaDiagLocal())) {
                const btScalar inv = src.getInvMass();
                rb.setMassProps(inv > 0 ? 1 / inv : 0, Invert(src.getInvInertiaDiagLocal()));
            }
            rb.setFlags(src.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            rb.setGravity(btVector3(0, 0, 0));
            rb.setDamping(src.getLinearDamping(), src.getAngularDamping());
            rb.setLinearFactor(src.getLinearFactor());
            rb.setAngularFactor(src.getAngularFactor());
            rb.setFriction(src.getFriction());
            rb.setRestitution(src.getRestitution());
            // A kinematic body's velocity comes from its last placement and its new one, which
            // Bullet has already worked out before the single step: the twin starts from its
            // own last placement so that its stepSimulation works out the same.
            const btTransform last = rb.getWorldTransform();
            rb.setWorldTransform(s ? s->wt : src.getWorldTransform());
            if (src.isKinematicObject())
                rb.setInterpolationWorldTransform(last);
            else
                rb.setInterpolationWorldTransform(s ? s->iwt
                                                    : src.getInterpolationWorldTransform());
            rb.setLinearVelocity(s ? s->lv : src.getLinearVelocity());
            rb.setAngularVelocity(s ? s->av : src.getAngularVelocity());
            rb.setInterpolationLinearVelocity(s ? s->ilv : src.getInterpolationLinearVelocity());
            rb.setInterpolationAngularVelocity(s ? s->iav : src.getInterpolationAngularVelocity());
            rb.updateInertiaTensor();
            rb.clearForces();
            if (s) {
                rb.applyCentralForce(s->force);
                rb.applyTorque(s->torque);
            }
        } else {
            const btTransform& wt = s ? s->wt : o.getWorldTransform();
            if (!(t.obj->getWorldTransform() == wt)) {
                t.obj->setWorldTransform(wt);
                raw_.updateSingleAabb(t.obj);
            }
            t.obj->setInterpolationWorldTransform(s ? s->iwt : o.getInterpolationWorldTransform());
        }
        t.obj->forceActivationState(s ? s->activation : o.getActivationState());
        t.obj->setDeactivationTime(s ? s->deactivation : o.getDeactivationTime());
    }

    btDiscreteDynamicsWorld& engine_;
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld raw_{&dispatcher_, &broadphase_, &solver_, &config_};
    RawFilter filter_;
    std::vector<Twin> twins_;
    std::unordered_map<const btCollisionObject*, std::size_t> index_;
    std::vector<JointTwin> joints_;
    std::vector<State> snapshot_;
    std::vector<const Twin*> stepped_;
    bool snapped_ = false;
    long rebuilt_ = 0;
    const bool noSelf_;
    std::unordered_map<const Entity*, int> unitIds_;
};

RawMirror* g_mirror = nullptr;
RawMirror* g_filteredMirror = nullptr;
// Bullet's zones are timed on the main thread only: islands solved on the workers leave them
// (their time is inside the main thread's solver zone, which waits for them).
const std::thread::id g_mainThread = std::this_thread::get_id();

// ---- Bullet's profile zones ------------------------------------------------------------------

enum class ZoneMode { Off, Game, Raw };
ZoneMode g_zoneMode = ZoneMode::Off;
int g_zoneDepth = 0;
bool g_gameBulletOpen = false;
struct ZoneStat {
    const char* name;
    int depth;
    double gameNs = 0, rawNs = 0;
};
std::vector<ZoneStat> g_zones;
std::array<std::int64_t, 16> g_zoneStart{};
std::array<int, 16> g_zoneSlot{};
constexpr int kZoneDepthShown = 3;  // the single step, its phases, theirs

void ZoneEnter(const char* name) {
    if (std::this_thread::get_id() != g_mainThread) return;
    const int d = g_zoneDepth++;
    if (g_zoneMode == ZoneMode::Off || d >= static_cast<int>(g_zoneStart.size())) return;
    g_zoneSlot[static_cast<std::size_t>(d)] = -1;
    if (d == 0 && g_zoneMode == ZoneMode::Game &&
        std::strcmp(name, "internalSingleStepSimulation") == 0) {
        {
            Scope s(kBench);
            if (g_mirror && s.entered) g_mirror->Snapshot();
            if (g_filteredMirror && s.entered) g_filteredMirror->Snapshot();
        }
        g_gameBulletOpen = Enter(kBullet);
    }
    if (d >= kZoneDepthShown) return;
    int slot = -1;
    for (std::size_t i = 0; i < g_zones.size(); ++i)
        if (g_zones[i].depth == d &&
            (g_zones[i].name == name || std::strcmp(g_zones[i].name, name) == 0)) {
            slot = static_cast<int>(i);
            break;
        }
    if (slot < 0) {
        slot = static_cast<int>(g_zones.size());
        g_zones.push_back({name, d});
    }
    g_zoneSlot[static_cast<std::size_t>(d)] = slot;
    g_zoneStart[static_cast<std::size_t>(d)] = Now();
}

void ZoneLeave() {
    if (std::this_thread::get_id() != g_mainThread) return;
    const int d = --g_zoneDepth;
    if (g_zoneMode == ZoneMode::Off || d < 0) return;
    if (d < kZoneDepthShown && g_zoneSlot[static_cast<std::size_t>(d)] >= 0) {
        ZoneStat& z = g_zones[static_cast<std::size_t>(g_zoneSlot[static_cast<std::size_t>(d)])];
        const double ns = static_cast<double>(Now() - g_zoneStart[static_cast<std::size_t>(d)]);
        (g_zoneMode == ZoneMode::Game ? z.gameNs : z.rawNs) += ns;
    }
    if (d == 0 && g_gameBulletOpen) {
        LeaveIf(kBullet);
        g_gameBulletOpen = false;
    }
}

// ---- phase marks -----------------------------------------------------------------------------

// First in every hook list (it is created before any scene and survives scene loads).
class PhaseMarks : public Component {
    RAGTAG_COMPONENT(PhaseMarks)
public:
    void FixedUpdate() override { Enter(kFixedOther); }
    void Update() override { Enter(kUpdateOther); }
};
RAGTAG_REGISTER(PhaseMarks);
void PhaseMarks::Reflect(ComponentBuilder<PhaseMarks>&) {}

class BeforePhysics : public FrameSystem {
public:
    void OnPhysicsStep(float) override {
        LeaveIf(kFixedOther);
        if (g_prof.on) {
            // The same queries again, timed: what the units' FixedUpdates spent on paths.
            Scope s(kNavReplay);
            for (NavQuery& q : g_navQueries)
                if (q.agent) q.agent->SetDestination(q.destination);
        }
        g_navQueries.clear();
        Enter(kPhysics);
        g_zoneMode = ZoneMode::Game;
    }
};
class AfterPhysics : public FrameSystem {
public:
    void OnPhysicsStep(float) override {
        g_zoneMode = ZoneMode::Off;
        LeaveIf(kPhysics);
        Enter(kNavObstacles);
    }
};
class AfterNavigation : public FrameSystem {
public:
    void OnPhysicsStep(float) override { LeaveIf(kNavObstacles); }
};
class AfterUpdate : public FrameSystem {
public:
    void OnTweens(float) override {
        LeaveIf(kUpdateOther);
        Enter(kTweens);
    }
};
class AfterTweens : public FrameSystem {
public:
    void OnTweens(float) override { LeaveIf(kTweens); }
};
// Around the input (100) and UI (110) systems, and around every system's render step.
class FirstSystem : public FrameSystem {
public:
    void OnInput() override { Enter(kInputUI); }
    void OnRender() override { Enter(kRender); }
};
class AfterUI : public FrameSystem {
public:
    void OnInput() override { LeaveIf(kInputUI); }
};
class LastSystem : public FrameSystem {
public:
    void OnRender() override { LeaveIf(kRender); }
};

// ---- the battle ------------------------------------------------------------------------------

bool Lines(World& w, const std::string& text) {
    std::ostringstream out, err;
    driver::ScriptDriver d(w, "fight bench", out, err);
    std::istringstream script(text);
    if (d.Run(script) == 0) return true;
    std::fprintf(stderr, "fight bench: %s%s", out.str().c_str(), err.str().c_str());
    return false;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double Mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// The roster indices a battle is made of: the five melee kinds, or (fight-mixed) the ranged
// and ability units: mail carrier, teacher, torrent caller, pet thrower, mushroom mage,
// raccoon, spearman, grenadier.
const std::vector<int> kMelee = {0, 1, 2, 3, 4};
const std::vector<int> kRangedAndAbilities = {6, 7, 8, 9, 10, 11, 12, 13};
const std::vector<int>* g_kinds = &kMelee;

// Roster index for a grid spot: every kind in every row and column, the same on both sides.
int RosterAt(int column, int row) {
    const std::vector<int>& kinds = *g_kinds;
    return kinds[static_cast<std::size_t>(column + 2 * row) % kinds.size()];
}

// Places both armies through the pointer, as the player does: a unit button, then a tap. Spots
// far from the camera go first, so that no unit stands between the camera and a later spot.
bool PlaceArmies(World& w) {
    game::BattleSystem* battle = game::BattleSystem::Instance();
    int chosen = -1;
    for (int side = 0; side < 2; ++side)
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 9; ++column) {
                const int type = RosterAt(column, row);
                if (type != chosen) {
                    // The roster scrolls: its card is brought on screen first.
                    const std::string n = std::to_string(type);
                    if (!Lines(w, "call RosterButtons.ScrollTo " + n + "\nclick UnitButton" + n +
                                      "\nframes 1\n"))
                        return false;
                    chosen = type;
                }
                // The camera looks from the blue side: blue rows start at the middle line, red
                // rows at the far end.
                const float x = -10.4f + 2.6f * static_cast<float>(column);
                const float z = side == 0 ? -3.8f - 1.4f * static_cast<float>(row)
                                          : 12.2f - 1.4f * static_cast<float>(row);
                Vec2 screen;
                if (!driver::WorldToScreen({x, 0, z}, &screen)) return false;
                const std::size_t before = battle->Team1Stats.size() + battle->Team2Stats.size();
                driver::PressAt(screen);
                w.RunFrame(kPlanFrame);
                driver::Release();
                w.RunFrame(kPlanFrame);
                if (battle->Team1Stats.size() + battle->Team2Stats.size() == before)
                    std::fprintf(stderr, "fight bench: the tap at (%.1f, %.1f) placed nothing\n", x,
                                 z);
            }
    return true;
}

int Alive(const std::vector<Ref<game::Movement>>& team) {
    int n = 0;
    for (const auto& u : team) n += u && !u->isDead ? 1 : 0;
    return n;
}

double CostOfTimerPair() {
    // Measured with the profiler on, into a category that is thrown away.
    const bool was = g_prof.on;
    g_prof.on = true;
    const auto self = g_prof.self;
    const auto events = g_prof.events;
    constexpr int kPairs = 200000;
    const std::int64_t a = Now();
    for (int i = 0; i < kPairs; ++i) {
        Scope s(kBench);
    }
    const std::int64_t b = Now();
    g_prof.self = self;
    g_prof.events = events;
    g_prof.on = was;
    return static_cast<double>(b - a) / kPairs;
}

// alone: the game's step with nothing beside it (the real-time figure and the split); else
// beside the raw world, step for step (the ratio).
int RunFight(bool alone) {
    static const bool once = [] {
        RegisterFrameSystem(199, [] { return std::make_unique<BeforePhysics>(); });
        RegisterFrameSystem(201, [] { return std::make_unique<AfterPhysics>(); });
        RegisterFrameSystem(401, [] { return std::make_unique<AfterNavigation>(); });
        RegisterFrameSystem(299, [] { return std::make_unique<AfterUpdate>(); });
        RegisterFrameSystem(301, [] { return std::make_unique<AfterTweens>(); });
        RegisterFrameSystem(0, [] { return std::make_unique<FirstSystem>(); });
        RegisterFrameSystem(111, [] { return std::make_unique<AfterUI>(); });
        RegisterFrameSystem(100000, [] { return std::make_unique<LastSystem>(); });
        return true;
    }();
    (void)once;

    Prefs::Install(std::make_unique<PreferenceStore>());
    Audio::Install(MakeNullAudioBackend());
    // Bullet's zones come to us while this runs; whatever was there before comes back after.
    struct Restore {
        btEnterProfileZoneFunc* enter = btGetCurrentEnterProfileZoneFunc();
        btLeaveProfileZoneFunc* leave = btGetCurrentLeaveProfileZoneFunc();
        ~Restore() {
            btSetCustomEnterProfileZoneFunc(enter);
            btSetCustomLeaveProfileZoneFunc(leave);
            g_mirror = nullptr;
            g_filteredMirror = nullptr;
            g_prof.on = false;
            g_zoneMode = ZoneMode::Off;
            Prefs::Install(nullptr);
        }
    } restore;
    btSetCustomEnterProfileZoneFunc(&ZoneEnter);
    btSetCustomLeaveProfileZoneFunc(&ZoneLeave);
    g_zones.clear();
    g_zoneDepth = 0;
    g_prof = Profiler{};

    int rc = 0;
    {
        TimedTypes timed;
        if (!timed.complete()) {
            std::fprintf(stderr, "fight bench: a unit component type is not registered\n");
            return 1;
        }
        auto w = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 0});
        Entity* marks = w->CreateEntity("FightBenchPhases");
        marks->AddComponent<PhaseMarks>();
        w->MarkSurvivesSceneLoad(*marks);
        w->LoadSceneNow(0);
        w->RunFrame(kPlanFrame);
        if (!Lines(
                *w,
                "set Database.IsSandbox true\ncall Database.ChangeScene 1\nframes 2\nwait 1.1\n"))
            return 1;
        game::BattleSystem* battle = game::BattleSystem::Instance();
        if (!battle || !PlaceArmies(*w)) return 1;
        const int blue = static_cast<int>(battle->Team1Stats.size());
        const int red = static_cast<int>(battle->Team2Stats.size());
        if (blue != kPerSide || red != kPerSide) {
            std::fprintf(stderr, "fight bench: placed %d blue and %d red, not %d each\n", blue, red,
                         kPerSide);
            return 1;
        }
        // RAGTAG_FIGHT_OFF=Name,Name deactivates scene entities before the start: the cost of
        // a feature by difference (e.g. BattlefieldEdge, the trigger that kills strays).
        if (const char* env = std::getenv("RAGTAG_FIGHT_OFF")) {
            std::stringstream names(env);
            for (std::string name; std::getline(names, name, ',');) {
                Entity* e = w->FindEntity(name);
                if (!e) {
                    std::fprintf(stderr, "fight bench: no entity %s to switch off\n", name.c_str());
                    return 1;
                }
                e->SetActive(false);
                std::printf("switched_off = %s\n", name.c_str());
            }
        }
        if (!Lines(*w, "click StartButton\n")) return 1;

        PhysicsSystem* physics = PhysicsSystem::Of(*w);
        physics->Flush();
        auto mirror = std::make_unique<RawMirror>(*physics, false);
        auto filtered = std::make_unique<RawMirror>(*physics, true);
        g_mirror = alone ? nullptr : mirror.get();
        g_filteredMirror = alone ? nullptr : filtered.get();
        const double timerPairNs = CostOfTimerPair();

        // RAGTAG_FIGHT_SECONDS shortens the battle for profiling runs.
        float seconds = kBattleSeconds;
        if (const char* env = std::getenv("RAGTAG_FIGHT_SECONDS"))
            seconds = std::max(1.0f, std::strtof(env, nullptr));
        const int steps = static_cast<int>(std::lround(seconds / kStep));
        std::vector<double> game, raw, rawFiltered, phase[kCatCount];
        std::vector<double> timerOverhead;
        game.reserve(static_cast<std::size_t>(steps));
        raw.reserve(static_cast<std::size_t>(steps));
        double gameSum = 0;
        std::vector<double> enginePairs, rawPairs, engineManifolds, rawManifolds, pairKinds[6];
        std::vector<double> jointRows, contactRows, jointRowPasses;
        int same = 0, compared = 0, firstDecided = -1;
        for (int step = 0; step < steps; ++step) {
            const auto before = g_prof.self;
            const auto eventsBefore = g_prof.events;
            g_prof.on = true;
            Enter(kRest);
            w->RunFrame(kStep);
            Leave();
            g_prof.on = false;
            double frame = 0;
            for (int c = 0; c < kCatCount; ++c) {
                const double ms = static_cast<double>(g_prof.self[static_cast<std::size_t>(c)] -
                                                      before[static_cast<std::size_t>(c)]) /
                                  1e6;
                phase[c].push_back(ms);
                if (c != kBench && c != kNavReplay) frame += ms;
            }
            // The timers' own clock reads stay in the figures they wrap; take them out.
            const double overhead =
                static_cast<double>(g_prof.events - eventsBefore) * timerPairNs / 1e6;
            timerOverhead.push_back(overhead);
            frame = std::max(0.0, frame - overhead);
            game.push_back(frame);
            gameSum += frame;

            if (firstDecided < 0 && battle->IsRoundFinished) firstDecided = step;
            if (alone) continue;
            if (mirror->Sync()) {
                g_zoneMode = ZoneMode::Raw;
                raw.push_back(mirror->Step(kStep));
                g_zoneMode = ZoneMode::Off;
                const auto [s, n] = mirror->Compare();
                same += s;
                compared += n;
            }
            if (filtered->Sync()) {
                g_zoneMode = ZoneMode::Off;
                rawFiltered.push_back(filtered->Step(kStep));
            }
            enginePairs.push_back(mirror->enginePairs());
            rawPairs.push_back(mirror->rawPairs());
            engineManifolds.push_back(mirror->engineManifolds());
            rawManifolds.push_back(mirror->rawManifolds());
            if (step % 50 == 0) {
                const auto kinds = mirror->PairKinds();
                for (std::size_t k = 0; k < kinds.size(); ++k) pairKinds[k].push_back(kinds[k]);
                const auto rows = mirror->SolverRows();
                jointRows.push_back(rows[0]);
                contactRows.push_back(rows[1]);
                jointRowPasses.push_back(rows[2]);
            }
        }
        const double simSeconds = steps * kStep;

        // The five parts, per step.
        std::vector<double> physicsMs, navMs, brainsMs, weaponsMs, restMs, limbsMs;
        for (std::size_t i = 0; i < game.size(); ++i) {
            auto at = [&](int c) { return phase[c][i]; };
            const double nav = at(kNavReplay) + at(kNavObstacles);
            physicsMs.push_back(at(kPhysics) + at(kBullet));
            navMs.push_back(nav);
            brainsMs.push_back(std::max(0.0, at(kBrainFixed) - at(kNavReplay)) + at(kBrainUpdate));
            limbsMs.push_back(at(kLimbs) + at(kHelper) + at(kAnimation));
            weaponsMs.push_back(at(kWeapon));
            restMs.push_back(std::max(0.0, game[i] - physicsMs.back() - nav - brainsMs.back() -
                                               limbsMs.back() - weaponsMs.back()));
        }

        const double gameMs = Median(game);
        if (!alone) {
            // Beside the raw world, which takes the caches' room between the game's steps.
            const double rawMs = Median(raw);
            bench::Report("game_step_beside_raw_ms", gameMs);
            bench::Report("raw_bullet_step_ms", rawMs);
            bench::Report("raw_bullet_step_mean_ms", Mean(raw));
            bench::Report("game_over_raw_ratio", gameMs / rawMs);
            bench::Report("game_over_raw_ratio_of_means", Mean(game) / Mean(raw));
            // Against a raw world that skips what the game's pair filter skips.
            bench::Report("raw_bullet_filtered_step_ms", Median(rawFiltered));
            bench::Report("game_over_filtered_raw_ratio", gameMs / Median(rawFiltered));
            bench::Report("raw_filtered_pairs_at_end", filtered->rawPairs());
            bench::Report("raw_filtered_manifolds_at_end", filtered->rawManifolds());
            bench::Report("realtime_factor_beside_raw", simSeconds / (gameSum / 1000));
            bench::Report("bodies_in_raw_world_at_end", mirror->bodies());
            bench::Report("constraints_in_raw_world_at_end", mirror->constraints());
            for (const ZoneStat& z : g_zones) {
                if (z.gameNs + z.rawNs < 0.02e6 * steps) continue;  // under 0.02 ms a step
                std::string name = z.name;
                for (char& ch : name)
                    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                bench::Report("bullet_zone_" + name + "_game_mean_ms", z.gameNs / 1e6 / steps);
                bench::Report("bullet_zone_" + name + "_raw_mean_ms", z.rawNs / 1e6 / steps);
            }
            bench::Report("engine_pairs_mean", Mean(enginePairs));
            bench::Report("raw_pairs_mean", Mean(rawPairs));
            bench::Report("engine_manifolds_mean", Mean(engineManifolds));
            bench::Report("raw_manifolds_mean", Mean(rawManifolds));
            const char* kinds[] = {"within_a_unit", "between_units", "unit_and_static_solid",
                                   "unit_and_static_trigger", "other"};
            for (int k = 0; k < 5; ++k)
                bench::Report(std::string("engine_pairs_") + kinds[k] + "_mean",
                              Mean(pairKinds[k]));
            bench::Report("engine_manifolds_touching_mean", Mean(pairKinds[5]));
            bench::Report("solver_joint_rows_mean", Mean(jointRows));
            bench::Report("solver_contact_rows_mean", Mean(contactRows));
            bench::Report("solver_joint_row_passes_mean", Mean(jointRowPasses));
            bench::Report("raw_twins_built", static_cast<double>(mirror->rebuilt()));
            // Close, not equal: see the top of this file.
            bench::Report("raw_bodies_bit_identical_fraction",
                          compared ? static_cast<double>(same) / compared : 0);
            // The copies go before the engine's world: they share its shapes.
            g_mirror = nullptr;
            g_filteredMirror = nullptr;
            mirror.reset();
            filtered.reset();
            w.reset();
            if (raw.empty() || rawFiltered.empty()) rc = 1;
            return rc;
        }
        bench::Report("units", blue + red);
        bench::Report("sim_seconds", simSeconds);
        bench::Report("steps", steps);
        bench::Report("game_step_ms", gameMs);
        bench::Report("game_step_mean_ms", Mean(game));
        bench::Report("realtime_factor", simSeconds / (gameSum / 1000));
        bench::Report("realtime_factor_of_median_step", kStep * 1000 / gameMs);
        bench::Report("split_physics_ms", Median(physicsMs));
        bench::Report("split_physics_bullet_ms", Median(phase[kBullet]));
        bench::Report("split_physics_engine_sync_and_events_ms", Median(phase[kPhysics]));
        bench::Report("split_navigation_ms", Median(navMs));
        bench::Report("split_navigation_path_queries_ms", Median(phase[kNavReplay]));
        bench::Report("split_navigation_obstacles_ms", Median(phase[kNavObstacles]));
        bench::Report("split_unit_brains_ms", Median(brainsMs));
        bench::Report("split_unit_brains_fixed_ms", Median(phase[kBrainFixed]));
        bench::Report("split_unit_brains_targeting_ms", Median(phase[kBrainUpdate]));
        bench::Report("split_limbs_helper_animation_ms", Median(limbsMs));
        bench::Report("split_limb_following_ms", Median(phase[kLimbs]));
        bench::Report("split_helper_force_ms", Median(phase[kHelper]));
        bench::Report("split_animation_ms", Median(phase[kAnimation]));
        bench::Report("split_weapons_ms", Median(weaponsMs));
        bench::Report("split_rest_ms", Median(restMs));
        bench::Report("split_rest_other_fixed_updates_ms", Median(phase[kFixedOther]));
        bench::Report("split_rest_other_updates_ms", Median(phase[kUpdateOther]));
        bench::Report("split_rest_input_and_ui_ms", Median(phase[kInputUI]));
        bench::Report("split_rest_tweens_ms", Median(phase[kTweens]));
        bench::Report("split_rest_render_ms", Median(phase[kRender]));
        bench::Report("split_rest_starts_late_updates_destroys_ms", Median(phase[kRest]));
        bench::Report("timer_overhead_removed_ms", Median(timerOverhead));
        bench::Report("bench_work_left_out_ms", Median(phase[kBench]));
        // What the UI pays each frame to find its canvases: a walk of the whole scene.
        bench::Report("entities_at_end", static_cast<double>(w->entityCount()));
        bench::Report("scene_search_for_canvases_ms", bench::MedianMicros(50, [&] {
                                                          (void)w->FindObjectsOfType<Canvas>();
                                                      }) / 1000);
        // And what one UI ray costs (the UI system casts one for the mouse every frame).
        bench::Report("ui_raycast_ms", bench::MedianMicros(50, [] {
                                           (void)UI::Raycast(Vec2{960, 540});
                                       }) / 1000);
        bench::Report("blue_alive_at_end", Alive(battle->Team1Stats));
        bench::Report("red_alive_at_end", Alive(battle->Team2Stats));
        bench::Report("round_decided_at_s", firstDecided < 0 ? -1 : (firstDecided + 1) * kStep);
        g_mirror = nullptr;
        g_filteredMirror = nullptr;
        mirror.reset();
        filtered.reset();
        w.reset();
    }
    return rc;
}

// The same battle twice (it is deterministic): the game alone, then beside the raw world.
// RAGTAG_FIGHT_GAME_ONLY runs only the first (for a profiler).
int RunBoth() {
    const int rc = RunFight(true);
    if (rc != 0 || std::getenv("RAGTAG_FIGHT_GAME_ONLY")) return rc;
    return RunFight(false);
}

int RunMelee() {
    g_kinds = &kMelee;
    const int rc = RunBoth();
    return rc != 0 ? rc : bench::FastForwardAtFour();
}

int RunMixed() {
    g_kinds = &kRangedAndAbilities;
    const int rc = RunBoth();
    g_kinds = &kMelee;
    return rc;
}

bench::Registrar reg("fight", "63 against 63 in a real battle: game step against raw Bullet, split",
                     RunMelee);
bench::Registrar mixed("fight-mixed",
                       "the same with ranged and ability units: spears, bombs, torrents, spells",
                       RunMixed);

}  // namespace
