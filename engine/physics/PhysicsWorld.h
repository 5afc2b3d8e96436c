#pragma once
// Inside engine/physics: the Bullet side of bodies, colliders and joints, and the system that
// owns one dynamics world per World. Private to the area (engine_physics_internals in
// engine/CMakeLists.txt): only physics sources, their tests and the benchmarks that compare
// against raw Bullet see it.
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"

namespace engine {

class PhysicsSystem;

namespace phys {

// A world placement as the hierarchy composes it: point = p + q × (s ∘ local).
struct Frame {
    Vec3 p;
    Quat q;
    Vec3 s{1, 1, 1};
    bool operator==(const Frame&) const = default;
};
Frame Compose(const Frame& parent, Vec3 lp, Quat lq, Vec3 ls);
// The entity's world frame, walking up its parents (no allocation).
Frame WorldFrame(const Entity& e);
bool Finite(Vec3 v);
bool Finite(Quat q);
inline btVector3 Bt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline btQuaternion Bt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Vec3 Ev(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline Quat Eq(const btQuaternion& q) {
    return {q.x(), q.y(), q.z(), q.w()};
}
inline btTransform Bt(const Frame& f) {
    return btTransform(Bt(f.q), Bt(f.p));
}

// Kinds of refused input; each warns once per world.
enum class Refused {
    Force,
    Torque,
    Velocity,
    AngularVelocity,
    Position,
    Rotation,
    Mass,
    Drag,
    Explosion,
    Target,
    Drive,
    Gravity,
    Content,
    NonFinite,
    Iterations,
    Count
};

// The pair filter's view of an object, packed in its broadphase proxy's filter group so that
// filtering a pair reads nothing but the two proxies: bits 0-4 the layer, then its kind.
enum GroupBits : int {
    kLayerBits = 31,
    kHasBody = 1 << 5,  // a body's solid shape or a trigger riding on a body
    kTriggerObject = 1 << 6,
    kDynamicSolid = 1 << 7,  // the solid shape of a dynamic body
    kNoCollide = 1 << 8,     // a body without solid colliders
};
inline int LayerBits(int layer) {
    return layer >= 0 && layer < 32 ? layer : 0;
}

// Fixed-size blocks for objects the step walks, so that they sit near each other in memory
// (bodies allocated one by one between entities and components slowed Bullet's step by ~5%).
template <class T, std::size_t N = 64>
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    template <class... Args>
    T* Make(Args&&... args) {
        if (free_.empty()) {
            blocks_.push_back(std::make_unique<Slot[]>(N));
            for (std::size_t i = N; i-- > 0;) free_.push_back(&blocks_.back()[i]);
        }
        Slot* s = free_.back();
        free_.pop_back();
        return new (s->bytes) T(std::forward<Args>(args)...);
    }
    void Free(T* t) {
        if (!t) return;
        t->~T();
        free_.push_back(reinterpret_cast<Slot*>(t));
    }

private:
    struct Slot {
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    std::vector<std::unique_ptr<Slot[]>> blocks_;
    std::vector<Slot*> free_;
};

// What each Bullet collision object's user pointer leads to.
struct Tag {
    Rigidbody::Impl* body = nullptr;     // the body the object belongs to (solid or trigger)
    Collider::Impl* collider = nullptr;  // set for a collider's own object (static or trigger)
};

// A 6-DoF joint whose servo drives have a torque limit of min(maximumForce, spring × |error|),
// evaluated from the angles of this very step (see ConfigurableJoint.cpp for the whole mapping).
class DriveConstraint : public btGeneric6DofSpring2Constraint {
public:
    DriveConstraint(btRigidBody& a, btRigidBody& b, const btTransform& frameA,
                    const btTransform& frameB)
        : btGeneric6DofSpring2Constraint(a, b, frameA, frameB, RO_YXZ) {}
    void getInfo1(btConstraintInfo1* info) override;
    void getInfo2(btConstraintInfo2* info) override;
    // Before Bullet's step, for every joint in the world: first all of them work out their
    // dampers' impulses from the velocities as they stand, then all of them apply them.
    void PrepareStep(float dt, float limitErp);
    void ApplyDampers();

    std::array<float, 3> spring{};     // N·m per radian, 0: no servo on that axis
    std::array<float, 3> maxTorque{};  // N·m
    std::array<float, 3> damper{};     // N·m·s per radian, 0: none on that axis
    bool anchorLocked = true;          // the three linear axes locked
    // Of the coming step, for getInfo1: its rate (1 / dt, 0 before the first) and the
    // solver's limit ERP.
    float stepRate = 0;
    float limitErp = 0;

private:
    // Of this step's limit rows, per angular axis, the one left out: 0 none, 1 the low limit's,
    // 2 the high limit's (getInfo1 decides, getInfo2 leaves it out).
    void CountRowsOfFrames(btConstraintInfo1* info);
    // PrepareStep has worked out this step's frames and angles (calculateTransforms).
    bool framesOfStep_ = false;
    std::array<unsigned char, 3> dropped_{};
    bool droppedAny_ = false;
    int rows_ = 0;              // this step's rows, as getInfo1 told the solver
    btVector3 dampA_{0, 0, 0};  // this step's damper impulses (angular, world frame)
    btVector3 dampB_{0, 0, 0};
};

// Bullet's world with its island solve replaced (Islands.cpp): each island's joints are found
// by binary search in the sorted list instead of a scan of the whole list per island (Bullet
// costs islands × joints there), and with more than one thread the islands' batches are
// solved side by side, each batch by one solver as Bullet would: the same batches, the same
// order inside each, so the results are bit for bit those of Bullet's own solve.
class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btConstraintSolver* solver, btCollisionConfiguration* config);
    ~DynamicsWorld() override;
    void solveConstraints(btContactSolverInfo& info) override;
    // 1: every batch on the calling thread, in island order (Bullet's own way).
    int threads = 1;
    // Counters of the last step, for benchmarks.
    int lastIslands = 0;
    int lastBatches = 0;
    int lastLargestBatchRows = 0;       // constraints + manifolds of the biggest batch
    std::size_t sideBySideBatches = 0;  // batches handed to the workers, since the start

private:
    class Collector;
    std::unique_ptr<Collector> collector_;
    std::vector<std::unique_ptr<btSequentialImpulseConstraintSolver>> laneSolvers_;
};

// Bullet's dispatcher with its pass over the pair cache (each pair's near callback and
// collision algorithm: the contacts' search) spread over the worker pool. A pair's processing
// touches its own algorithm and manifolds, and shares only the dispatcher's manifold list
// (whose order the island manager and the solver follow) and the allocators. On the workers a
// pair's new manifolds are made at once, but their entries in the list, their removals from
// it (swap-removals that move another entry) and their frees are recorded, and the records are
// replayed on the calling thread in the pairs' order: the list ends as the serial pass leaves
// it, on any thread count. So does the system's list of trigger pairs: a pair met for the
// first time with a trigger on one side is left to the replay, which makes its TriggerPair.
class Dispatcher final : public btCollisionDispatcher {
public:
    explicit Dispatcher(btCollisionConfiguration* config);
    ~Dispatcher() override;
    void dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info,
                                   btDispatcher* dispatcher) override;
    btPersistentManifold* getNewManifold(const btCollisionObject* b0,
                                         const btCollisionObject* b1) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    void* allocateCollisionAlgorithm(int size) override;
    void freeCollisionAlgorithm(void* ptr) override;

    // For the near callback: on a worker of the parallel pass, records the pair for the
    // replay and says so; elsewhere does nothing.
    static bool LeaveToReplay(btBroadphasePair& pair);

    // 1: the serial pass (Bullet's own). Set before each step.
    int threads = 1;
    // Off: every pass serial, whatever the size (tests compare the two).
    bool parallel = true;
    // Since the start, for tests and benchmarks: passes through the workers, all passes'
    // wall time and the pairs they went over.
    std::size_t parallelPasses = 0;
    double seconds = 0;
    std::size_t pairsSeen = 0;

    // What a pair asked of the shared list on a worker, in the order it asked.
    struct Record {
        enum Kind : unsigned char { Add, Remove, Pair } kind;
        void* what;  // the manifold, or the broadphase pair
    };

private:
    struct Lock;
    void Replay(const std::vector<Record>& records, const btDispatcherInfo& info);

    std::vector<btBroadphasePair*> order_;  // the pairs as the serial pass takes them
    // Per chunk of pairs, each on a cache line of its own (the workers fill them side by side).
    struct alignas(64) Records {
        std::vector<Record> list;
    };
    std::vector<Records> records_;
    bool inPass_ = false;                    // workers share the allocators
    [[maybe_unused]] void* lock_ = nullptr;  // a std::mutex (none in the browser build)
};

// Whether two of our collider shapes (boxes, spheres, capsules), placed in the world, share
// any point. Closed forms, no contact points: triggers need nothing more. Any other shape is
// judged by its bounding box, which can only say yes too often.
bool ShapesOverlap(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                   const btTransform& tb);

// The narrowphase of a broadphase pair with a trigger on one side: which parts of the other
// side (the children of a body's compound, or its one shape) overlap the trigger. It takes
// the place of Bullet's collision algorithm in the pair, so it lives and dies with the pair,
// and makes no contact manifold: Bullet's contact generation for a body deep inside a big
// volume (the battlefield's edge) cost a fifth of a crowded step.
class TriggerPair final : public btCollisionAlgorithm {
public:
    TriggerPair(std::vector<TriggerPair*>& list, const btCollisionObject* trigger,
                const btCollisionObject* other);
    ~TriggerPair() override;
    TriggerPair(const TriggerPair&) = delete;
    TriggerPair& operator=(const TriggerPair&) = delete;

    // Decides anew from the objects' placements now.
    void Update();
    int parts() const { return parts_; }
    bool Touching(int part) const {
        RAGTAG_ASSERT(part >= 0 && part < parts_,
                      "a trigger pair asked about a part it does not have");
        const std::uint64_t word =
            part < 64 ? bits_ : more_[static_cast<std::size_t>(part / 64 - 1)];
        return (word >> (part % 64)) & 1u;
    }
    const btCollisionObject* trigger() const { return trigger_; }
    const btCollisionObject* other() const { return other_; }
    bool any() const { return any_; }

    // Bullet's side: never asked for contacts.
    void processCollision(const btCollisionObjectWrapper*, const btCollisionObjectWrapper*,
                          const btDispatcherInfo&, btManifoldResult*) override {}
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray&) override {}

private:
    void Set(int part, bool on);
    void Clear();

    std::vector<TriggerPair*>& list_;
    std::size_t slot_;
    const btCollisionObject* trigger_;
    const btCollisionObject* other_;
    int parts_ = 1;
    bool any_ = false;
    std::uint64_t bits_ = 0;
    std::vector<std::uint64_t> more_;  // parts from 64 on
};

// Shared by the PhysicsSystem*.cpp files.
template <class T>
void EraseValue(std::vector<T*>& v, const T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}
inline float SafeMass(const Rigidbody& b) {
    return std::isfinite(b.mass) && b.mass > 0 ? b.mass : 1;
}

// Sets drives, limits and servo parameters of a constraint from a joint's fields.
void ApplyJointSettings(const ConfigurableJoint& j, DriveConstraint& c);
// The servo targets (radians per axis) for a target rotation.
btVector3 TargetAngles(Quat target);

}  // namespace phys

struct Rigidbody::Impl {
    phys::Tag tag;
    Rigidbody* owner = nullptr;
    PhysicsSystem* sys = nullptr;
    std::uint32_t id = 0;
    std::size_t slot = 0;  // in the system's list of all bodies

    Entity* entity = nullptr;   // the owner's, cached for the step
    btRigidBody* rb = nullptr;  // from the system's pool
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btCollisionShape> placeholder;  // a body with no solid collider
    std::vector<Collider::Impl*> colliders;         // joined, in joining order
    std::vector<Collider::Impl*> solids;            // the shape's children, in child order
    std::vector<ConfigurableJoint::Impl*> joints;   // joints with this body on either side
    btTransform com = btTransform::getIdentity();   // centre-of-mass frame in the entity frame
    btTransform comInv = btTransform::getIdentity();
    btVector3 inertiaPerKg{1, 1, 1};

    bool wanted = false;  // enabled and active: belongs in the world
    bool inWorld = false;
    bool queued = false;  // waiting in the system's build queue
    bool built = false;
    bool noSolid = true;
    bool kinematic = false;      // as built into Bullet
    bool followsEntity = false;  // kinematic or every axis frozen
    bool warnedEmpty = false;
    // It once had a collider: one whose colliders code turned off is no content fault.
    bool hadCollider = false;
    int layer = 0;                   // as filtered
    const Entity* figure = nullptr;  // the Ragdoll this body belongs to, as filtered

    // Placement bookkeeping (see PhysicsSystem::PreStep / PostStep).
    Entity* parentEntity = nullptr;
    Impl* ancestor = nullptr;  // nearest ancestor body in the world
    bool directChild = false;  // ancestor's entity is the direct parent
    int depth = 0;
    phys::Frame world;         // entity world frame at the last sync
    phys::Frame parentAtSync;  // parent world frame at the last sync
    Vec3 localP;
    Quat localQ;
    Vec3 localS{1, 1, 1};
    btTransform lastBt = btTransform::getIdentity();  // Bullet transform at the last sync
    bool moved = false;  // re-placed at its entity in this step's PreStep
    bool wrote = false;  // its entity moved in the last PostStep
    btVector3 preStepVelocity{0, 0, 0};
};

struct Collider::Impl {
    phys::Tag tag;
    Collider* owner = nullptr;
    PhysicsSystem* sys = nullptr;
    std::uint32_t id = 0;
    std::size_t slot = 0;

    Rigidbody::Impl* body = nullptr;  // joined body, null: static
    bool joined = false;              // taking part (enabled and active)
    bool trigger = false;             // as built
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // own object: static or trigger
    bool inWorld = false;
    bool queued = false;
    bool dirty = true;  // shape to rebuild
    int layer = 0;      // as filtered
    float volume = 0;
    phys::Frame world;  // static and trigger objects: the entity frame last placed
};

struct ConfigurableJoint::Impl {
    ConfigurableJoint* owner = nullptr;
    PhysicsSystem* sys = nullptr;
    std::uint32_t id = 0;  // in creation order, as bodies' and colliders'
    std::size_t slot = 0;
    Rigidbody::Impl* body = nullptr;
    Rigidbody::Impl* connected = nullptr;  // null: the world
    std::unique_ptr<phys::DriveConstraint> c;
    bool joined = false;
    bool inWorld = false;
    bool queued = false;
    bool captured = false;  // reference frames taken
    Rigidbody* capturedConnected = nullptr;
    btTransform frameA = btTransform::getIdentity();  // in connected entity frame (or world)
    btTransform frameB = btTransform::getIdentity();  // in this entity frame
    btVector3 target{0, 0, 0};
    // The target the figure last woke for: a goal that has moved less than a breath from it
    // lets a figure at rest fall asleep and stay asleep.
    btVector3 wokeFor{0, 0, 0};
};

// One physics world per World: bodies, colliders, joints, the step and the events after it.
class PhysicsSystem : public FrameSystem {
public:
    explicit PhysicsSystem(World& w);
    ~PhysicsSystem() override;

    static PhysicsSystem* Of(World& w);
    static PhysicsSystem* Current();  // of World::Current(), or null

    void OnPhysicsStep(float fixedDeltaTime) override;
    // Builds and adds what became active since the last step (also before queries).
    void Flush();
    // At the next step: everything out of Bullet's world and back in creation order.
    void StartAfresh() { afresh_ = true; }

    // Lifecycle, called by the components.
    Rigidbody::Impl* NewBody(Rigidbody& b);
    void DeleteBody(Rigidbody::Impl* b);
    void BodyWanted(Rigidbody::Impl* b, bool wanted);
    void MarkBodyDirty(Rigidbody::Impl* b);      // shape or mass properties to rebuild
    void ApplyBodySettings(Rigidbody::Impl* b);  // drag, gravity, factors, kinematic, mass

    Collider::Impl* NewCollider(Collider& c);
    void DeleteCollider(Collider::Impl* c);
    void ColliderWanted(Collider::Impl* c, bool wanted);
    void ColliderChanged(Collider::Impl* c);

    ConfigurableJoint::Impl* NewJoint(ConfigurableJoint& j);
    void DeleteJoint(ConfigurableJoint::Impl* j);
    void JointWanted(ConfigurableJoint::Impl* j, bool wanted);
    void JointChanged(ConfigurableJoint::Impl* j);  // settings: limits, drives

    // One stderr line per kind and world.
    void Refuse(phys::Refused kind, const char* what);

    btDiscreteDynamicsWorld& dynamics() { return *world_; }
    World& world() { return owner_; }
    float lastStep() const { return lastStep_; }
    Vec3 gravity() const { return gravity_; }
    void setGravity(Vec3 g);
    bool queriesHitTriggers = true;
    bool IgnoresLayers(int a, int b) const;
    void SetIgnoreLayers(int a, int b, bool ignore);

    // The collider hit on a collision object (childIndex: the compound child, or -1).
    static Collider::Impl* ColliderOf(const btCollisionObject* o, int childIndex);

    // Counters for tests and benchmarks.
    std::size_t bodiesInWorld() const { return bodies_.size(); }
    std::size_t touchingPairs() const { return pairs_.size(); }
    const std::vector<phys::TriggerPair*>& triggerPairs() const { return triggerPairs_; }

private:
    struct Pair {
        std::uint64_t key;
        Collider::Impl* a;  // lower id
        Collider::Impl* b;
        bool trigger;
        bool announced;  // enter delivered
        const btPersistentManifold* manifold;
    };
    struct Event {
        enum Kind : std::uint8_t { TriggerEnter, TriggerExit, CollisionEnter } kind;
        std::uint64_t key;
        Collider::Impl* a;
        Collider::Impl* b;
        Vec3 point, normal;  // collisions: normal towards a
        Vec3 velA, velB;     // collisions: velocities before the step
    };
    class Filter;
    // Bullet's near callback: trigger pairs go to a TriggerPair, the rest as Bullet does them.
    static void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                             const btDispatcherInfo& info);

    void BuildBody(Rigidbody::Impl* b);
    void AddBody(Rigidbody::Impl* b);
    void StartAfreshIfEmpty();
    void EmptyAndRequeue();

public:
    // Wall time spent inside Bullet's own step since the world started (benchmarks), and
    // in our joints' damper preparation just before it.
    double bulletSeconds() const { return bulletSeconds_; }
    double dampersSeconds() const { return dampersSeconds_; }
    phys::DynamicsWorld& islandWorld() { return *world_; }

private:
    double bulletSeconds_ = 0;
    double dampersSeconds_ = 0;
    void RemoveBody(Rigidbody::Impl* b);
    void BuildColliderShape(Collider::Impl* c);
    void AddColliderObject(Collider::Impl* c);
    void RemoveColliderObject(Collider::Impl* c);
    void AttachCollider(Collider::Impl* c);
    void DetachCollider(Collider::Impl* c);
    void BuildJoint(ConfigurableJoint::Impl* j);
    void RemoveJoint(ConfigurableJoint::Impl* j);
    void Queue(Rigidbody::Impl* b);
    void Queue(Collider::Impl* c);
    void Queue(ConfigurableJoint::Impl* j);
    Rigidbody::Impl* FindBodyFor(const Entity& e, const Rigidbody::Impl* skip) const;
    void Restructure();
    void PreStep();
    void PostStep();
    void Refilter();
    void CollectPairs();
    void Dispatch();
    // Ends every pair of a collider leaving the world, with exits for announced triggers.
    void EndPairsOf(const Collider::Impl* c);
    void DeliverPendingExits();
    void Deliver(const Event& e);
    void SyncStatic(Collider::Impl* c, bool force);
    int GroupOf(const Rigidbody::Impl* b) const;
    int GroupOf(const Collider::Impl* c) const;
    void WriteBack(Rigidbody::Impl* b);
    void PlaceBodyAtEntity(Rigidbody::Impl* b, bool teleport);

    World& owner_;
    // Every trigger pair alive (in no particular order); it outlives the Bullet world, whose
    // teardown ends the last of them.
    std::vector<phys::TriggerPair*> triggerPairs_;
    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<phys::Dispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<phys::DynamicsWorld> world_;
    std::unique_ptr<Filter> filter_;

    phys::Pool<btRigidBody> rigidBodies_;
    phys::Pool<Rigidbody::Impl> bodyImpls_;
    std::vector<Rigidbody::Impl*> allBodies_;
    std::vector<Collider::Impl*> allColliders_;
    std::vector<ConfigurableJoint::Impl*> allJoints_;
    std::vector<Rigidbody::Impl*> bodies_;       // in the world, parents before children
    std::vector<Collider::Impl*> statics_;       // own objects without a body, in the world
    std::vector<Collider::Impl*> bodyTriggers_;  // trigger objects of bodies, in the world
    std::vector<Rigidbody::Impl*> queuedBodies_;
    std::vector<Collider::Impl*> queuedColliders_;
    std::vector<ConfigurableJoint::Impl*> queuedJoints_;
    bool orderDirty_ = false;
    bool afresh_ = false;

    std::vector<Pair> pairs_, fresh_;
    std::vector<Event> events_;
    std::vector<Event> pendingExits_;
    std::vector<const phys::Tag*> refilter_;

    std::uint32_t nextId_ = 1;
    std::uint32_t nextJointId_ = 1;
    float lastStep_ = 0.02f;
    Vec3 gravity_{0, -9.81f, 0};
    std::array<std::uint32_t, 32> ignoreLayers_{};
    std::array<bool, static_cast<int>(phys::Refused::Count)> warned_{};
};

}  // namespace engine
