// The physics world of one World: building Bullet objects for bodies, colliders and joints,
// the step with its transform sync both ways, and the trigger and collision events after it.
//
// One step (OnPhysicsStep, after every FixedUpdate of the fixed step):
//   1. Flush: build and add what became active since the last step.
//   2. PreStep: entities moved by code since the last sync teleport their dynamic bodies;
//      kinematic bodies (and fully frozen ones) take their entity's placement; trigger objects
//      follow their entities; moved static colliders move.
//   3. Bullet steps once, one substep of exactly fixedDeltaTime.
//   4. PostStep: dynamic bodies that moved write their entity's world placement, parents
//      before children, so children of a moved body follow through the hierarchy.
//   5. The touching pairs are read from the dispatcher's manifolds (solid pairs) and from the
//      trigger pairs' own overlap tests (TriggerPair.cpp), diffed against the last step's
//      sorted list, and the callbacks go out in pair order.
// A collider that leaves the world (disabled, deactivated, destroyed) ends its pairs at once:
// its triggers' exits are delivered right then, while both sides still exist.
//
// This file: the system and the components' lifecycle calls. Building Bullet objects is in
// PhysicsBuild.cpp, the step (1-4) in PhysicsStep.cpp, the pairs and callbacks (5) in
// PhysicsEvents.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

namespace phys {

Frame Compose(const Frame& parent, Vec3 lp, Quat lq, Vec3 ls) {
    return {parent.p + parent.q * Vec3::Scale(parent.s, lp), parent.q * lq,
            Vec3::Scale(parent.s, ls)};
}

Frame WorldFrame(const Entity& e) {
    constexpr int kMaxDepth = 64;
    const Entity* chain[kMaxDepth];
    int n = 0;
    for (const Entity* x = &e; x; x = x->parent()) {
        if (n == kMaxDepth) {
            // Deeper than any rig: let the hierarchy compose the rest.
            const Transform& t = e.transform();
            return {t.position(), t.rotation(), t.lossyScale()};
        }
        chain[n++] = x;
    }
    Frame f;
    for (int i = n - 1; i >= 0; --i) {
        const Transform& t = chain[i]->transform();
        f = Compose(f, t.localPosition(), t.localRotation(), t.localScale());
    }
    return f;
}

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool Finite(Quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

}  // namespace phys

using namespace phys;

namespace {

constexpr int kPhysicsSystemOrder = 200;
// Bullet's default linear threshold (0.8 m/s) puts slow walkers to sleep, and 0.1 m/s keeps
// anything that travels awake. Turning is judged at Bullet's own 1 rad/s: a standing figure's
// hips and arms chatter in place at 0.1-1 rad/s under their drives, and at 0.1 rad/s no
// placed army ever slept.
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 1.0f;
constexpr float kPlaceholderRadius = 0.05f;

const bool kRegistered = [] {
    RegisterFrameSystem(kPhysicsSystemOrder,
                        [] { return std::make_unique<PhysicsSystem>(World::Current()); });
    return true;
}();

World* g_cacheWorld = nullptr;
PhysicsSystem* g_cacheSystem = nullptr;

// Pairs mix friction and bounciness by their average, so that one slippery side is enough.
btScalar AverageFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getFriction() + b->getFriction()) * 0.5f;
}
btScalar AverageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return (a->getRestitution() + b->getRestitution()) * 0.5f;
}

template <class T>
void SwapRemove(std::vector<T*>& v, T* x) {
    std::size_t i = x->slot;
    RAGTAG_ASSERT(i < v.size() && v[i] == x,
                  "an object's slot does not hold it in the system's list");
    v[i] = v.back();
    v[i]->slot = i;
    v.pop_back();
}

}  // namespace

// Which pairs of objects the broadphase keeps: at least one side with a body; solid pairs need
// a dynamic side; never an ignored layer pair. It reads only the proxies (see GroupBits). A
// trigger and its own body never meet: the trigger's object skips that check (AttachCollider).
class PhysicsSystem::Filter : public btOverlapFilterCallback {
public:
    explicit Filter(const PhysicsSystem& s) : sys_(s) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const int g0 = p0->m_collisionFilterGroup, g1 = p1->m_collisionFilterGroup;
        const int any = g0 | g1;
        if (!(any & kHasBody) || (any & kNoCollide)) return false;
        if (!(any & (kTriggerObject | kDynamicSolid))) return false;
        if (SameFigure(p0, p1)) return false;
        return !sys_.IgnoresLayers(g0 & kLayerBits, g1 & kLayerBits);
    }

    // Both objects belong to bodies of one Ragdoll.
    static bool SameFigure(const btBroadphaseProxy* p0, const btBroadphaseProxy* p1) {
        auto figure = [](const btBroadphaseProxy* p) -> const Entity* {
            const auto* object = static_cast<const btCollisionObject*>(p->m_clientObject);
            const auto* tag = object ? static_cast<const Tag*>(object->getUserPointer()) : nullptr;
            return tag && tag->body ? tag->body->figure : nullptr;
        };
        const Entity* f0 = figure(p0);
        return f0 && f0 == figure(p1);
    }

private:
    const PhysicsSystem& sys_;
};

int PhysicsSystem::GroupOf(const Rigidbody::Impl* b) const {
    return LayerBits(b->layer) | kHasBody | (b->kinematic ? 0 : kDynamicSolid) |
           (b->noSolid ? kNoCollide : 0);
}

int PhysicsSystem::GroupOf(const Collider::Impl* c) const {
    return LayerBits(c->layer) | (c->body ? kHasBody : 0) | (c->trigger ? kTriggerObject : 0);
}

// ---- the system ---------------------------------------------------------------------------

PhysicsSystem::PhysicsSystem(World& w) : owner_(w) {
    gCalculateCombinedFrictionCallback = &AverageFriction;
    gCalculateCombinedRestitutionCallback = &AverageRestitution;
    config_ = std::make_unique<btDefaultCollisionConfiguration>();
    dispatcher_ = std::make_unique<Dispatcher>(config_.get());
    dispatcher_->setNearCallback(&PhysicsSystem::NearCallback);
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<DynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                             config_.get());
    world_->setGravity(Bt(gravity_));
    world_->getSolverInfo().m_numIterations = 10;
    // Statics never move on their own; we update their bounds when code moves them.
    world_->setForceUpdateAllAabbs(false);
    filter_ = std::make_unique<Filter>(*this);
    world_->getPairCache()->setOverlapFilterCallback(filter_.get());
}

PhysicsSystem::~PhysicsSystem() {
    if (g_cacheSystem == this) {
        g_cacheSystem = nullptr;
        g_cacheWorld = nullptr;
    }
    // Components outliving the world (never in the normal order) must not reach back here.
    for (auto* j : allJoints_) {
        if (j->inWorld) world_->removeConstraint(j->c.get());
        j->owner->impl_ = nullptr;
        delete j;
    }
    for (auto* c : allColliders_) {
        if (c->inWorld) world_->removeCollisionObject(c->object.get());
        c->owner->impl_ = nullptr;
    }
    for (auto* b : allBodies_) {
        if (b->inWorld) world_->removeRigidBody(b->rb);
        b->owner->impl_ = nullptr;
    }
    // Bodies go before the shapes their compounds point at.
    for (auto* b : allBodies_) {
        rigidBodies_.Free(b->rb);
        bodyImpls_.Free(b);
    }
    for (auto* c : allColliders_) delete c;
}

PhysicsSystem* PhysicsSystem::Of(World& w) {
    if (&w == g_cacheWorld) return g_cacheSystem;
    PhysicsSystem* s = w.system<PhysicsSystem>();
    g_cacheWorld = &w;
    g_cacheSystem = s;
    return s;
}

PhysicsSystem* PhysicsSystem::Current() {
    return World::HasCurrent() ? Of(World::Current()) : nullptr;
}

void PhysicsSystem::Refuse(Refused kind, const char* what) {
    auto& w = warned_[static_cast<int>(kind)];
    if (w) return;
    w = true;
    std::fprintf(stderr, "ragtag: physics: %s (further ones of this kind are not reported)\n",
                 what);
}

bool PhysicsSystem::IgnoresLayers(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (ignoreLayers_[a] >> b) & 1u;
}

void PhysicsSystem::SetIgnoreLayers(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) return;
    if (ignore) {
        ignoreLayers_[a] |= 1u << b;
        ignoreLayers_[b] |= 1u << a;
    } else {
        ignoreLayers_[a] &= ~(1u << b);
        ignoreLayers_[b] &= ~(1u << a);
        return;
    }
    // Part the pairs that exist now; their exits follow the next step.
    struct Parter : btOverlapCallback {
        const PhysicsSystem* sys;
        bool processOverlap(btBroadphasePair& p) override {
            return sys->IgnoresLayers(p.m_pProxy0->m_collisionFilterGroup & kLayerBits,
                                      p.m_pProxy1->m_collisionFilterGroup & kLayerBits);
        }
    } parter;
    parter.sys = this;
    world_->getPairCache()->processAllOverlappingPairs(&parter, dispatcher_.get());
}

void PhysicsSystem::setGravity(Vec3 g) {
    if (!Finite(g)) {
        Refuse(Refused::Gravity, "a gravity that is not a number was refused");
        return;
    }
    gravity_ = g;
    world_->setGravity(Bt(g));
    for (auto* b : allBodies_) {
        if (!b->built || b->kinematic || !b->owner->useGravity) continue;
        b->rb->setGravity(Bt(g));
        if (b->inWorld) b->rb->activate();
    }
}

Collider::Impl* PhysicsSystem::ColliderOf(const btCollisionObject* o, int childIndex) {
    auto* t = static_cast<const Tag*>(o->getUserPointer());
    if (!t) return nullptr;
    if (t->collider) return t->collider;
    RAGTAG_ASSERT(t->body, "a collision object's tag names neither a collider nor a body");
    const auto& solids = t->body->solids;
    if (solids.empty()) return nullptr;
    if (solids.size() == 1) return solids[0];
    return childIndex >= 0 && static_cast<std::size_t>(childIndex) < solids.size()
               ? solids[childIndex]
               : nullptr;
}

// ---- lifecycle ----------------------------------------------------------------------------

Rigidbody::Impl* PhysicsSystem::NewBody(Rigidbody& owner) {
    auto* b = bodyImpls_.Make();
    b->owner = &owner;
    b->entity = &owner.entity();
    b->layer = owner.entity().layer;
    b->sys = this;
    b->id = nextId_++;
    b->tag.body = b;
    b->slot = allBodies_.size();
    allBodies_.push_back(b);
    b->placeholder = std::make_unique<btSphereShape>(kPlaceholderRadius);
    const float m = SafeMass(owner);
    btVector3 inertia;
    b->placeholder->calculateLocalInertia(m, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(m, nullptr, b->placeholder.get(), inertia);
    b->rb = rigidBodies_.Make(info);
    b->rb->setUserPointer(&b->tag);
    b->rb->setSleepingThresholds(kSleepLinear, kSleepAngular);
    b->rb->setWorldTransform(Bt(WorldFrame(owner.entity())));
    return b;
}

void PhysicsSystem::DeleteBody(Rigidbody::Impl* b) {
    BodyWanted(b, false);
    // Colliders it carried find their place again (static, or an ancestor's body).
    std::vector<Collider::Impl*> carried = b->colliders;
    for (auto* c : carried) {
        DetachCollider(c);
        if (c->joined) Queue(c);
    }
    for (auto* j : b->joints) {
        RemoveJoint(j);
        if (j->body == b) j->body = nullptr;
        if (j->connected == b) j->connected = nullptr;
        if (j->joined) Queue(j);
    }
    EraseValue(queuedBodies_, b);
    SwapRemove(allBodies_, b);
    b->owner->impl_ = nullptr;
    rigidBodies_.Free(b->rb);
    bodyImpls_.Free(b);
}

void PhysicsSystem::BodyWanted(Rigidbody::Impl* b, bool wanted) {
    b->wanted = wanted;
    if (wanted) {
        Queue(b);
        // Colliders below that were static (or another body's) until now join this one.
        for (Collider* c : b->owner->entity().GetComponentsInChildren<Collider>()) {
            Collider::Impl* ci = c->impl();
            if (!ci || !ci->joined || ci->body == b) continue;
            if (FindBodyFor(c->entity(), nullptr) != b) continue;
            if (ci->body) DetachCollider(ci);
            RemoveColliderObject(ci);
            Queue(ci);
        }
        return;
    }
    if (b->inWorld) {
        for (auto* c : b->colliders) EndPairsOf(c);
        RemoveBody(b);
    }
    // A disabled body (entity still active) leaves its colliders behind as static ones.
    std::vector<Collider::Impl*> carried = b->colliders;
    for (auto* c : carried) {
        if (!c->joined) continue;
        DetachCollider(c);
        Queue(c);
    }
    DeliverPendingExits();
}

void PhysicsSystem::MarkBodyDirty(Rigidbody::Impl* b) {
    b->built = false;
    // Out of the world until rebuilt: its compound may name shapes about to go.
    if (b->inWorld) RemoveBody(b);
    if (b->wanted) Queue(b);
}

Collider::Impl* PhysicsSystem::NewCollider(Collider& owner) {
    auto* c = new Collider::Impl;
    c->owner = &owner;
    c->sys = this;
    c->id = nextId_++;
    c->tag.collider = c;
    c->slot = allColliders_.size();
    allColliders_.push_back(c);
    return c;
}

void PhysicsSystem::DeleteCollider(Collider::Impl* c) {
    ColliderWanted(c, false);
    EraseValue(queuedColliders_, c);
    SwapRemove(allColliders_, c);
    c->owner->impl_ = nullptr;
    delete c;
}

void PhysicsSystem::ColliderWanted(Collider::Impl* c, bool wanted) {
    if (wanted) {
        c->joined = true;
        Queue(c);
        return;
    }
    c->joined = false;
    EndPairsOf(c);
    if (c->body) DetachCollider(c);
    RemoveColliderObject(c);
    DeliverPendingExits();
}

void PhysicsSystem::ColliderChanged(Collider::Impl* c) {
    c->dirty = true;
    if (!c->joined) return;
    EndPairsOf(c);
    if (c->body) DetachCollider(c);
    RemoveColliderObject(c);
    Queue(c);
    DeliverPendingExits();
}

ConfigurableJoint::Impl* PhysicsSystem::NewJoint(ConfigurableJoint& owner) {
    auto* j = new ConfigurableJoint::Impl;
    j->owner = &owner;
    j->sys = this;
    j->id = nextJointId_++;
    j->slot = allJoints_.size();
    allJoints_.push_back(j);
    return j;
}

void PhysicsSystem::DeleteJoint(ConfigurableJoint::Impl* j) {
    JointWanted(j, false);
    EraseValue(queuedJoints_, j);
    SwapRemove(allJoints_, j);
    j->owner->impl_ = nullptr;
    delete j;
}

void PhysicsSystem::JointWanted(ConfigurableJoint::Impl* j, bool wanted) {
    j->joined = wanted;
    if (wanted) {
        Queue(j);
        return;
    }
    RemoveJoint(j);
    if (j->body) EraseValue(j->body->joints, j);
    if (j->connected) EraseValue(j->connected->joints, j);
    j->body = j->connected = nullptr;
}

void PhysicsSystem::JointChanged(ConfigurableJoint::Impl* j) {
    if (!j->c) return;
    ApplyJointSettings(*j->owner, *j->c);
    j->body->rb->activate();
    if (j->connected) j->connected->rb->activate();
}

void PhysicsSystem::Queue(Rigidbody::Impl* b) {
    if (b->queued) return;
    b->queued = true;
    queuedBodies_.push_back(b);
}
void PhysicsSystem::Queue(Collider::Impl* c) {
    if (c->queued) return;
    c->queued = true;
    queuedColliders_.push_back(c);
}
void PhysicsSystem::Queue(ConfigurableJoint::Impl* j) {
    if (j->queued) return;
    j->queued = true;
    queuedJoints_.push_back(j);
}

// The body a collider on `e` belongs to: the nearest Rigidbody on it or its ancestors; none
// when that body is disabled (its colliders then act as static ones) or is `skip`.
Rigidbody::Impl* PhysicsSystem::FindBodyFor(const Entity& e, const Rigidbody::Impl* skip) const {
    for (const Entity* x = &e; x; x = x->parent()) {
        for (auto& comp : x->components()) {
            auto* rb = dynamic_cast<Rigidbody*>(comp.get());
            if (!rb || rb->isDestroyed()) continue;
            Rigidbody::Impl* b = rb->impl();
            if (!b || b == skip || !b->wanted) return nullptr;
            return b;
        }
    }
    return nullptr;
}

}  // namespace engine
