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
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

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
// Bullet's default sleeping thresholds (0.8 m/s, 1 rad/s) put slow walkers to sleep; these
// match a mass-normalised kinetic energy of about 0.005.
constexpr float kSleepLinear = 0.1f;
constexpr float kSleepAngular = 0.1f;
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

std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

template <class T>
void EraseValue(std::vector<T*>& v, const T* x) {
    v.erase(std::remove(v.begin(), v.end(), x), v.end());
}

template <class T>
void SwapRemove(std::vector<T*>& v, T* x) {
    std::size_t i = x->slot;
    v[i] = v.back();
    v[i]->slot = i;
    v.pop_back();
}

float SafeMass(const Rigidbody& b) {
    return std::isfinite(b.mass) && b.mass > 0 ? b.mass : 1;
}
float SafeDrag(float d) {
    return std::isfinite(d) && d > 0 ? d : 0;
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
    dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
    dispatcher_->setNearCallback(&PhysicsSystem::NearCallback);
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(),
                                                       solver_.get(), config_.get());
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

// ---- building -----------------------------------------------------------------------------

void PhysicsSystem::Flush() {
    if (queuedColliders_.empty() && queuedBodies_.empty() && queuedJoints_.empty()) return;
    // Colliders first: where they go decides the bodies' shapes.
    for (std::size_t i = 0; i < queuedColliders_.size(); ++i) {
        Collider::Impl* c = queuedColliders_[i];
        c->queued = false;
        if (!c->joined) continue;
        Rigidbody::Impl* want = FindBodyFor(c->owner->entity(), nullptr);
        if (c->body && c->body != want) DetachCollider(c);
        if (c->dirty) {
            if (c->body) DetachCollider(c);
            RemoveColliderObject(c);
            BuildColliderShape(c);
        }
        if (want) {
            if (c->body != want) {
                RemoveColliderObject(c);
                c->body = want;
                c->tag.body = want;
                want->colliders.push_back(c);
                want->hadCollider = true;
                if (c->trigger) {
                    AttachCollider(c);
                    if (want->inWorld) AddColliderObject(c);
                } else {
                    MarkBodyDirty(want);
                }
            }
        } else if (!c->inWorld) {
            AttachCollider(c);  // its own static object
            AddColliderObject(c);
        }
    }
    queuedColliders_.clear();

    for (std::size_t i = 0; i < queuedBodies_.size(); ++i) {
        Rigidbody::Impl* b = queuedBodies_[i];
        b->queued = false;
        if (!b->wanted) continue;
        if (!b->built) {
            if (b->inWorld) RemoveBody(b);
            BuildBody(b);
        }
        if (!b->inWorld) AddBody(b);
    }
    queuedBodies_.clear();

    for (std::size_t i = 0; i < queuedJoints_.size(); ++i) {
        ConfigurableJoint::Impl* j = queuedJoints_[i];
        j->queued = false;
        if (j->joined && !j->inWorld) BuildJoint(j);
    }
    queuedJoints_.clear();
}

void PhysicsSystem::BuildColliderShape(Collider::Impl* c) {
    Collider& col = *c->owner;
    Collider::Shape s = col.shape();
    const Vec3 ls = WorldFrame(col.entity()).s;
    const Vec3 sc{std::fabs(ls.x), std::fabs(ls.y), std::fabs(ls.z)};
    // Degenerate sizes would feed the narrowphase points; a millimetre is the floor.
    auto dim = [this, &col](float v) {
        if (!std::isfinite(v) || v < 0) {
            std::string msg = "collider on '" + col.entity().name +
                              "' has a negative or non-numeric size (used as 0)";
            Refuse(Refused::Content, msg.c_str());
            return 0.0f;
        }
        return v;
    };
    constexpr float kMin = 0.001f;
    c->shape.reset();
    switch (s.kind) {
        case Collider::Shape::Box: {
            btVector3 half(std::max(dim(s.size.x) * sc.x * 0.5f, kMin),
                           std::max(dim(s.size.y) * sc.y * 0.5f, kMin),
                           std::max(dim(s.size.z) * sc.z * 0.5f, kMin));
            auto box = std::make_unique<btBoxShape>(half);
            // The default 4 cm margin is carved out of the box: small boxes need less.
            box->setMargin(
                std::min(0.04f, 0.5f * half.minAxis() == 0 ? 0.0f : 0.5f * half[half.minAxis()]));
            c->volume = 8 * half.x() * half.y() * half.z();
            c->shape = std::move(box);
            break;
        }
        case Collider::Shape::Sphere: {
            const float r = std::max(dim(s.radius) * std::max({sc.x, sc.y, sc.z}), kMin);
            c->shape = std::make_unique<btSphereShape>(r);
            c->volume = 4.18879f * r * r * r;
            break;
        }
        case Collider::Shape::Capsule: {
            const int d = s.direction >= 0 && s.direction <= 2 ? s.direction : 1;
            const float across = d == 0   ? std::max(sc.y, sc.z)
                                 : d == 1 ? std::max(sc.x, sc.z)
                                          : std::max(sc.x, sc.y);
            const float along = d == 0 ? sc.x : d == 1 ? sc.y : sc.z;
            const float r = std::max(dim(s.radius) * across, kMin);
            const float h = dim(s.height) * along;
            const float cyl = std::max(h - 2 * r, 0.0f);
            if (d == 0)
                c->shape = std::make_unique<btCapsuleShapeX>(r, cyl);
            else if (d == 2)
                c->shape = std::make_unique<btCapsuleShapeZ>(r, cyl);
            else
                c->shape = std::make_unique<btCapsuleShape>(r, cyl);
            c->volume = 3.14159265f * r * r * cyl + 4.18879f * r * r * r;
            break;
        }
    }
    c->trigger = col.isTrigger;
    c->dirty = false;
}

// Gives a collider its own collision object: static without a body, or a trigger following
// its entity.
void PhysicsSystem::AttachCollider(Collider::Impl* c) {
    // A fresh object each time: nothing of a former body sticks to it.
    c->object = std::make_unique<btCollisionObject>();
    c->object->setUserPointer(&c->tag);
    btCollisionObject& o = *c->object;
    if (c->body) o.setIgnoreCollisionCheck(c->body->rb, true);
    o.setCollisionShape(c->shape.get());
    int flags = 0;
    if (c->trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    flags |= c->body ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    o.setCollisionFlags(flags);
    o.setFriction(c->owner->friction);
    o.setRestitution(c->owner->bounciness);
    c->tag.body = c->body;
}

void PhysicsSystem::DetachCollider(Collider::Impl* c) {
    Rigidbody::Impl* b = c->body;
    if (!b) return;
    EraseValue(b->colliders, c);
    c->body = nullptr;
    c->tag.body = nullptr;
    if (c->object && c->inWorld) RemoveColliderObject(c);
    if (!c->trigger) MarkBodyDirty(b);
}

void PhysicsSystem::AddColliderObject(Collider::Impl* c) {
    if (c->inWorld || !c->object) return;
    Collider& col = *c->owner;
    c->world = WorldFrame(col.entity());
    btTransform t = Bt(c->world) * btTransform(btQuaternion::getIdentity(),
                                               Bt(Vec3::Scale(c->world.s, col.center)));
    c->object->setWorldTransform(t);
    c->object->setInterpolationWorldTransform(t);
    c->layer = col.entity().layer;
    StartAfreshIfEmpty();
    world_->addCollisionObject(c->object.get(), GroupOf(c), -1);
    // Static objects sleep: their bounds are updated only when code moves them.
    c->object->forceActivationState(c->body ? ACTIVE_TAG : ISLAND_SLEEPING);
    c->inWorld = true;
    if (c->body)
        bodyTriggers_.push_back(c);
    else
        statics_.push_back(c);
}

void PhysicsSystem::RemoveColliderObject(Collider::Impl* c) {
    if (!c->inWorld) return;
    world_->removeCollisionObject(c->object.get());
    c->inWorld = false;
    EraseValue(bodyTriggers_, c);
    EraseValue(statics_, c);
}

void PhysicsSystem::BuildBody(Rigidbody::Impl* b) {
    Rigidbody& owner = *b->owner;
    Entity& e = owner.entity();
    const Frame ew = WorldFrame(e);
    const btTransform entityInv = Bt(ew).inverse();

    b->solids.clear();
    for (auto* c : b->colliders)
        if (!c->trigger) b->solids.push_back(c);
    // Content that gives a body no collider is a fault; code that turns them off (a spear
    // that sticks) leaves a body that simply collides with nothing, as it means to.
    if (b->colliders.empty() && !b->hadCollider && !b->warnedEmpty) {
        b->warnedEmpty = true;
        std::string msg = "Rigidbody on '" + e.name + "' has no collider: it collides with nothing";
        Refuse(Refused::Content, msg.c_str());
    }

    if (!std::isfinite(owner.mass) || owner.mass <= 0) {
        std::string msg =
            "Rigidbody on '" + e.name + "' has a mass that is not positive (1 is used)";
        Refuse(Refused::Mass, msg.c_str());
    }
    btCollisionShape* shape = nullptr;
    std::unique_ptr<btCompoundShape> oldCompound = std::move(b->compound);
    b->noSolid = b->solids.empty();
    if (b->noSolid) {
        shape = b->placeholder.get();
        b->com = btTransform::getIdentity();
        b->placeholder->calculateLocalInertia(1, b->inertiaPerKg);
    } else {
        // Each solid's frame in the body entity's (unscaled) frame.
        std::vector<btTransform> rel;
        rel.reserve(b->solids.size());
        for (auto* c : b->solids) {
            const Frame cw = WorldFrame(c->owner->entity());
            btTransform t = Bt(cw) * btTransform(btQuaternion::getIdentity(),
                                                 Bt(Vec3::Scale(cw.s, c->owner->center)));
            rel.push_back(entityInv * t);
        }
        if (b->solids.size() == 1) {
            // One shape: the body frame is the shape's own, no compound in the narrowphase.
            shape = b->solids[0]->shape.get();
            b->com = rel[0];
            shape->calculateLocalInertia(1, b->inertiaPerKg);
        } else {
            b->compound = std::make_unique<btCompoundShape>(b->solids.size() > 4);
            std::vector<btScalar> masses;
            float total = 0;
            for (auto* c : b->solids) total += c->volume;
            for (std::size_t i = 0; i < b->solids.size(); ++i) {
                b->compound->addChildShape(rel[i], b->solids[i]->shape.get());
                masses.push_back(total > 0 ? b->solids[i]->volume / total
                                           : 1.0f / static_cast<float>(b->solids.size()));
            }
            btTransform principal;
            b->compound->calculatePrincipalAxisTransform(masses.data(), principal, b->inertiaPerKg);
            const btTransform pinv = principal.inverse();
            for (std::size_t i = 0; i < b->solids.size(); ++i)
                b->compound->updateChildTransform(static_cast<int>(i), pinv * rel[i], false);
            b->compound->recalculateLocalAabb();
            b->com = principal;
            shape = b->compound.get();
        }
        b->rb->setFriction(b->solids[0]->owner->friction);
        b->rb->setRestitution(b->solids[0]->owner->bounciness);
    }
    b->comInv = b->com.inverse();
    b->rb->setCollisionShape(shape);
    b->built = true;
    ApplyBodySettings(b);

    const btTransform t = Bt(ew) * b->com;
    b->rb->setWorldTransform(t);
    b->rb->setInterpolationWorldTransform(t);
    b->lastBt = t;
    const Transform& tr = e.transform();
    b->world = ew;
    b->parentAtSync = e.parent() ? WorldFrame(*e.parent()) : Frame{};
    b->localP = tr.localPosition();
    b->localQ = tr.localRotation();
    b->localS = tr.localScale();
}

void PhysicsSystem::ApplyBodySettings(Rigidbody::Impl* b) {
    if (!b->built) return;
    Rigidbody& o = *b->owner;
    btRigidBody& rb = *b->rb;
    const bool kinematic = o.isKinematic;
    int flags = rb.getCollisionFlags();
    if (kinematic) {
        rb.setMassProps(0, btVector3(0, 0, 0));
        // A kinematic body stays in the moving set so that Bullet gives it a velocity.
        flags =
            (flags | btCollisionObject::CF_KINEMATIC_OBJECT) & ~btCollisionObject::CF_STATIC_OBJECT;
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
    } else {
        const float m = SafeMass(o);
        rb.setMassProps(m, b->inertiaPerKg * m);
        flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    rb.setCollisionFlags(flags);
    rb.updateInertiaTensor();
    rb.setDamping(1 - std::exp(-SafeDrag(o.drag)), 1 - std::exp(-SafeDrag(o.angularDrag)));
    if (o.useGravity && !kinematic) {
        rb.setFlags(rb.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        rb.setGravity(Bt(gravity_));
    } else {
        rb.setFlags(rb.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        rb.setGravity(btVector3(0, 0, 0));
    }
    const int k = o.constraints;
    const btVector3 lin(k & kFreezePositionX ? 0 : 1, k & kFreezePositionY ? 0 : 1,
                        k & kFreezePositionZ ? 0 : 1);
    const btVector3 ang(k & kFreezeRotationX ? 0 : 1, k & kFreezeRotationY ? 0 : 1,
                        k & kFreezeRotationZ ? 0 : 1);
    rb.setLinearFactor(lin);
    rb.setAngularFactor(ang);
    rb.setLinearVelocity(rb.getLinearVelocity() * lin);
    rb.setAngularVelocity(rb.getAngularVelocity() * ang);

    const bool refilter = b->inWorld && b->kinematic != kinematic;
    b->kinematic = kinematic;
    if (refilter) {
        // Pairs are filtered by kind when they form: let the broadphase see it anew.
        world_->removeRigidBody(b->rb);
        world_->addRigidBody(b->rb, GroupOf(b), -1);
    }
    b->followsEntity = kinematic || (k & kFreezeAll) == kFreezeAll;
    if (b->inWorld) rb.activate(true);
}

// Bullet's broadphase tree and proxy numbering carry the history of every object it has held,
// and the order in which it finds pairs follows that history, and the solver follows that
// order. An emptied world (a scene load) is put back as new, so that a scene plays the same
// whatever was played before it.
void PhysicsSystem::StartAfreshIfEmpty() {
    if (world_->getNumCollisionObjects() != 0) return;
    broadphase_->resetPool(dispatcher_.get());
    solver_->reset();
}

void PhysicsSystem::AddBody(Rigidbody::Impl* b) {
    b->layer = b->entity->layer;
    const Ragdoll* figure = b->entity->GetComponentInParent<Ragdoll>();
    b->figure = figure ? &figure->entity() : nullptr;
    StartAfreshIfEmpty();
    world_->addRigidBody(b->rb, GroupOf(b), -1);
    b->rb->activate(true);
    b->inWorld = true;
    bodies_.push_back(b);
    orderDirty_ = true;
    for (auto* c : b->colliders)
        if (c->trigger) AddColliderObject(c);
    for (auto* j : b->joints)
        if (j->joined) Queue(j);
}

void PhysicsSystem::RemoveBody(Rigidbody::Impl* b) {
    if (!b->inWorld) return;
    for (auto* j : b->joints) {
        RemoveJoint(j);
        if (j->joined) Queue(j);
    }
    for (auto* c : b->colliders) RemoveColliderObject(c);
    world_->removeRigidBody(b->rb);
    b->inWorld = false;
    EraseValue(bodies_, b);
    // Its children now look further up for their parent frame.
    orderDirty_ = true;
}

// ---- joints -------------------------------------------------------------------------------

void PhysicsSystem::BuildJoint(ConfigurableJoint::Impl* j) {
    ConfigurableJoint& joint = *j->owner;
    Entity& e = joint.entity();
    Rigidbody* own = e.GetComponent<Rigidbody>();
    Rigidbody* other = joint.connectedBody.get();
    if (other && other->isDestroyed()) other = nullptr;
    if (!own) {
        std::string msg = "ConfigurableJoint on '" + e.name + "' has no Rigidbody on its entity";
        Refuse(Refused::Content, msg.c_str());
        return;
    }
    if (other == own) {
        std::string msg = "ConfigurableJoint on '" + e.name + "' is connected to its own body";
        Refuse(Refused::Content, msg.c_str());
        return;
    }
    Rigidbody::Impl* B = own->EnsureImpl();
    Rigidbody::Impl* A = other ? other->EnsureImpl() : nullptr;
    if (!B || (other && !A)) return;
    // Listed with both bodies, so that their coming and going rebuilds it.
    if (j->body != B) {
        if (j->body) EraseValue(j->body->joints, j);
        j->body = B;
        B->joints.push_back(j);
    }
    if (j->connected != A) {
        if (j->connected) EraseValue(j->connected->joints, j);
        j->connected = A;
        if (A) A->joints.push_back(j);
    }
    if (!B->inWorld || (A && !A->inWorld)) return;

    if (!j->captured || j->capturedConnected != other) {
        // The joint frame in this entity, then the same world frame in the connected one:
        // the start pose is the zero of every angle and of the target.
        const Frame eb = WorldFrame(e);
        Vec3 x = joint.axis.normalized();
        Vec3 z = Vec3::Cross(x, joint.secondaryAxis).normalized();
        if (x.sqrMagnitude() == 0 || z.sqrMagnitude() == 0) {
            std::string msg = "ConfigurableJoint on '" + e.name +
                              "' has a zero or parallel axis pair (the entity's axes are used)";
            Refuse(Refused::Content, msg.c_str());
            x = Vec3::right();
            z = Vec3::forward();
        }
        const Vec3 y = Vec3::Cross(z, x);
        btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
        j->frameB = btTransform(basis, Bt(Vec3::Scale(eb.s, joint.anchor)));
        const btTransform w = Bt(eb) * j->frameB;
        j->frameA = A ? Bt(WorldFrame(other->entity())).inverse() * w : w;
        j->captured = true;
        j->capturedConnected = other;
    }
    btRigidBody& ra = A ? *A->rb : btTypedConstraint::getFixedBody();
    const btTransform fa = A ? A->comInv * j->frameA : j->frameA;
    const btTransform fb = B->comInv * j->frameB;
    j->c = std::make_unique<DriveConstraint>(ra, *B->rb, fa, fb);
    j->target = TargetAngles(joint.targetRotation());
    ApplyJointSettings(joint, *j->c);
    // Never a link between a world joint and the shared fixed body's bookkeeping.
    world_->addConstraint(j->c.get(), A ? !joint.enableCollision : false);
    j->inWorld = true;
    B->rb->activate();
    if (A) A->rb->activate();
}

void PhysicsSystem::RemoveJoint(ConfigurableJoint::Impl* j) {
    if (j->inWorld) world_->removeConstraint(j->c.get());
    j->inWorld = false;
    j->c.reset();
}

// ---- the step -----------------------------------------------------------------------------

void PhysicsSystem::OnPhysicsStep(float dt) {
    if (!(dt > 0)) return;
    lastStep_ = dt;
    Flush();
    PreStep();
    const auto bulletStart = std::chrono::steady_clock::now();
    // The joints' dampers, all from the velocities before any of them (ConfigurableJoint.cpp).
    const float erp = world_->getSolverInfo().m_erp;
    for (auto* j : allJoints_)
        if (j->inWorld) j->c->PrepareStep(dt, erp);
    for (auto* j : allJoints_)
        if (j->inWorld) j->c->ApplyDampers();
    world_->stepSimulation(dt, 0, dt);
    bulletSeconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - bulletStart).count();
    PostStep();
    CollectPairs();
    Dispatch();
}

void PhysicsSystem::Restructure() {
    // Bodies by entity, to find each one's nearest ancestor body without a map per step.
    std::vector<std::pair<const Entity*, Rigidbody::Impl*>> byEntity;
    byEntity.reserve(bodies_.size());
    for (auto* b : bodies_) byEntity.emplace_back(&b->owner->entity(), b);
    std::sort(byEntity.begin(), byEntity.end(),
              [](const auto& p, const auto& q) { return p.first < q.first; });
    auto find = [&byEntity](const Entity* e) -> Rigidbody::Impl* {
        auto it = std::lower_bound(byEntity.begin(), byEntity.end(), e,
                                   [](const auto& p, const Entity* k) { return p.first < k; });
        return it != byEntity.end() && it->first == e ? it->second : nullptr;
    };
    for (auto* b : bodies_) {
        Entity& e = b->owner->entity();
        b->parentEntity = e.parent();
        b->ancestor = nullptr;
        b->depth = 0;
        for (Entity* a = e.parent(); a; a = a->parent()) {
            ++b->depth;
            if (!b->ancestor) b->ancestor = find(a);
        }
        b->directChild = b->ancestor && &b->ancestor->owner->entity() == e.parent();
    }
    std::sort(bodies_.begin(), bodies_.end(),
              [](const Rigidbody::Impl* p, const Rigidbody::Impl* q) {
                  return p->depth != q->depth ? p->depth < q->depth : p->id < q->id;
              });
    orderDirty_ = false;
}

void PhysicsSystem::PlaceBodyAtEntity(Rigidbody::Impl* b, bool teleport) {
    const btTransform t = Bt(b->world) * b->com;
    b->rb->setWorldTransform(t);
    // A kinematic body keeps its previous placement as the start of this step's motion,
    // so that Bullet gives it the velocity of the move.
    if (teleport) b->rb->setInterpolationWorldTransform(t);
    b->rb->activate();
    b->lastBt = t;
}

void PhysicsSystem::PreStep() {
    if (orderDirty_) Restructure();
    // One pass, parents before children. A body moved under a new parent this frame takes the
    // long way to its parent frame now and the order is rebuilt before the write-back.
    for (auto* b : bodies_) {
        Entity& e = *b->entity;
        Transform& t = e.transform();
        b->preStepVelocity = b->rb->getLinearVelocity();
        if (e.layer != b->layer) refilter_.push_back(&b->tag);
        const bool reparented = e.parent() != b->parentEntity;
        if (reparented) orderDirty_ = true;
        const Vec3 lp = t.localPosition();
        const Quat lq = t.localRotation();
        const Vec3 ls = t.localScale();
        bool changed = !(lp == b->localP) || !(lq == b->localQ) || !(ls == b->localS);
        Frame pw;
        if (b->directChild && !reparented) {
            changed = changed || b->ancestor->moved;
            if (changed) pw = b->ancestor->world;
        } else {
            pw = e.parent() ? WorldFrame(*e.parent()) : Frame{};
            changed = changed || !(pw == b->parentAtSync);
        }
        b->moved = false;
        if (!changed) continue;
        const Frame w = Compose(pw, lp, lq, ls);
        if (!Finite(w.p) || !Finite(w.q) || !Finite(w.s)) {
            std::string msg = "a placement that is not a number was refused for '" + e.name + "'";
            Refuse(Refused::Position, msg.c_str());
            t.setLocalPosition(b->localP);
            t.setLocalRotation(b->localQ);
            t.setLocalScale(b->localS);
            continue;
        }
        b->moved = true;
        b->world = w;
        b->parentAtSync = pw;
        b->localP = lp;
        b->localQ = lq;
        b->localS = ls;
        PlaceBodyAtEntity(b, !b->kinematic);
    }

    // Triggers of bodies follow their own entities, and sleep with their body.
    for (auto* c : bodyTriggers_) {
        Rigidbody::Impl* b = c->body;
        const bool awake = b->rb->isActive();
        c->object->forceActivationState(awake ? ACTIVE_TAG : ISLAND_SLEEPING);
        if (c->owner->entity().layer != c->layer) refilter_.push_back(&c->tag);
        if (!awake && !b->moved && !b->wrote) continue;
        SyncStatic(c, true);
    }
    for (auto* c : statics_) {
        if (c->owner->entity().layer != c->layer) refilter_.push_back(&c->tag);
        SyncStatic(c, false);
    }
    if (!refilter_.empty()) Refilter();
}

// Objects whose entity changed layer: the broadphase filters their pairs anew.
void PhysicsSystem::Refilter() {
    for (const Tag* t : refilter_) {
        if (t->collider) {
            Collider::Impl* c = t->collider;
            if (!c->inWorld) continue;
            RemoveColliderObject(c);
            AddColliderObject(c);
        } else {
            Rigidbody::Impl* b = t->body;
            if (!b->inWorld) continue;
            b->layer = b->entity->layer;
            world_->removeRigidBody(b->rb);
            world_->addRigidBody(b->rb, GroupOf(b), -1);
            b->rb->activate();
        }
    }
    refilter_.clear();
}

// Places a collider's own object at its entity; a static one only when code moved it.
void PhysicsSystem::SyncStatic(Collider::Impl* c, bool force) {
    Collider& col = *c->owner;
    const Frame w = WorldFrame(col.entity());
    if (!force && w == c->world) return;
    if (!Finite(w.p) || !Finite(w.q) || !Finite(w.s)) {
        std::string msg =
            "a placement that is not a number was refused for '" + col.entity().name + "'";
        Refuse(Refused::Position, msg.c_str());
        return;
    }
    if (!(w.s == c->world.s) && !force) {
        // A new scale is a new shape.
        c->world = w;
        ColliderChanged(c);
        return;
    }
    c->world = w;
    const btTransform t =
        Bt(w) * btTransform(btQuaternion::getIdentity(), Bt(Vec3::Scale(w.s, col.center)));
    c->object->setWorldTransform(t);
    if (!c->body) world_->updateSingleAabb(c->object.get());
}

void PhysicsSystem::PostStep() {
    if (orderDirty_) Restructure();
    for (auto* b : bodies_) {
        const bool ancestorWrote = b->ancestor && b->ancestor->wrote;
        b->wrote = false;
        if (b->followsEntity) {
            // Carried by a body above it (a stuck spear): it goes where the hierarchy puts it.
            if (ancestorWrote) {
                const Frame pw = b->directChild    ? b->ancestor->world
                                 : b->parentEntity ? WorldFrame(*b->parentEntity)
                                                   : Frame{};
                b->world = Compose(pw, b->localP, b->localQ, b->localS);
                b->parentAtSync = pw;
                PlaceBodyAtEntity(b, !b->kinematic);
                b->wrote = true;
            }
            continue;
        }
        const btTransform& t = b->rb->getWorldTransform();
        if (!ancestorWrote && t == b->lastBt) continue;
        if (!Finite(Ev(t.getOrigin())) || !Finite(Eq(t.getRotation()))) {
            std::string msg = "body '" + b->owner->entity().name +
                              "' reached a state that is not a number and was put back";
            Refuse(Refused::NonFinite, msg.c_str());
            b->rb->setWorldTransform(b->lastBt);
            b->rb->setInterpolationWorldTransform(b->lastBt);
            b->rb->setLinearVelocity(btVector3(0, 0, 0));
            b->rb->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        WriteBack(b);
        b->wrote = true;
    }
}

void PhysicsSystem::WriteBack(Rigidbody::Impl* b) {
    Transform& tr = b->entity->transform();
    const btTransform& bt = b->rb->getWorldTransform();
    const btTransform et = bt * b->comInv;
    const Vec3 wp = Ev(et.getOrigin());
    const Quat wq = Eq(et.getRotation());
    const Frame pw = b->directChild    ? b->ancestor->world
                     : b->parentEntity ? WorldFrame(*b->parentEntity)
                                       : Frame{};
    const Quat pinv = pw.q.inverse();
    Vec3 lp = pinv * (wp - pw.p);
    lp = {pw.s.x != 0 ? lp.x / pw.s.x : 0, pw.s.y != 0 ? lp.y / pw.s.y : 0,
          pw.s.z != 0 ? lp.z / pw.s.z : 0};
    const Quat lq = (pinv * wq).normalized();
    tr.setLocalPosition(lp);
    tr.setLocalRotation(lq);
    b->localP = lp;
    b->localQ = lq;
    b->localS = tr.localScale();
    b->parentAtSync = pw;
    b->world = {wp, wq, Vec3::Scale(pw.s, b->localS)};
    b->lastBt = bt;
}

// ---- events -------------------------------------------------------------------------------

void PhysicsSystem::CollectPairs() {
    fresh_.clear();
    auto add = [this](Collider::Impl* a, Collider::Impl* b, const btPersistentManifold* m) {
        if (!a || !b || a == b || (a->body && a->body == b->body)) return;
        if (a->id > b->id) std::swap(a, b);
        fresh_.push_back({PairKey(a->id, b->id), a, b, a->trigger || b->trigger, false, m});
    };
    // Solid pairs touch through Bullet's contact manifolds; trigger pairs make none.
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        if (m->getNumContacts() == 0) continue;
        const btManifoldPoint& pt = m->getContactPoint(0);
        add(ColliderOf(m->getBody0(), pt.m_index0), ColliderOf(m->getBody1(), pt.m_index1), m);
    }
    for (const TriggerPair* t : triggerPairs_) {
        if (!t->any()) continue;
        for (int k = 0; k < t->parts(); ++k)
            if (t->Touching(k))
                add(ColliderOf(t->trigger(), -1), ColliderOf(t->other(), k), nullptr);
    }
    std::sort(fresh_.begin(), fresh_.end(),
              [](const Pair& p, const Pair& q) { return p.key < q.key; });
    fresh_.erase(std::unique(fresh_.begin(), fresh_.end(),
                             [](const Pair& p, const Pair& q) { return p.key == q.key; }),
                 fresh_.end());

    events_.clear();
    std::size_t i = 0, j = 0;
    while (i < pairs_.size() || j < fresh_.size()) {
        if (j == fresh_.size() || (i < pairs_.size() && pairs_[i].key < fresh_[j].key)) {
            const Pair& gone = pairs_[i++];
            if (gone.trigger && gone.announced)
                events_.push_back({Event::TriggerExit, gone.key, gone.a, gone.b, {}, {}, {}, {}});
            continue;
        }
        if (i == pairs_.size() || fresh_[j].key < pairs_[i].key) {
            const Pair& p = fresh_[j++];
            Event ev{p.trigger ? Event::TriggerEnter : Event::CollisionEnter,
                     p.key,
                     p.a,
                     p.b,
                     {},
                     {},
                     {},
                     {}};
            if (!p.trigger) {
                const btManifoldPoint& pt = p.manifold->getContactPoint(0);
                const bool aIsBody0 = ColliderOf(p.manifold->getBody0(), pt.m_index0) == p.a;
                ev.point = Ev((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
                // Bullet's normal points from body 1 towards body 0.
                ev.normal = aIsBody0 ? Ev(pt.m_normalWorldOnB) : -Ev(pt.m_normalWorldOnB);
                if (p.a->body) ev.velA = Ev(p.a->body->preStepVelocity);
                if (p.b->body) ev.velB = Ev(p.b->body->preStepVelocity);
            }
            events_.push_back(ev);
            continue;
        }
        fresh_[j].announced = pairs_[i].announced;
        ++i;
        ++j;
    }
    pairs_.swap(fresh_);
}

void PhysicsSystem::Dispatch() {
    for (std::size_t k = 0; k < events_.size(); ++k) {
        const Event ev = events_[k];
        if (ev.kind != Event::TriggerExit) {
            // A callback before this one may have ended the pair already.
            auto it =
                std::lower_bound(pairs_.begin(), pairs_.end(), ev.key,
                                 [](const Pair& p, std::uint64_t key) { return p.key < key; });
            if (it == pairs_.end() || it->key != ev.key) continue;
            it->announced = true;
        }
        Deliver(ev);
    }
    events_.clear();
}

void PhysicsSystem::EndPairsOf(const Collider::Impl* c) {
    auto ends = [c](const Pair& p) { return p.a == c || p.b == c; };
    for (const Pair& p : pairs_)
        if (ends(p) && p.trigger && p.announced)
            pendingExits_.push_back({Event::TriggerExit, p.key, p.a, p.b, {}, {}, {}, {}});
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), ends), pairs_.end());
}

void PhysicsSystem::DeliverPendingExits() {
    if (pendingExits_.empty()) return;
    // Callbacks may end more pairs: they queue anew and are delivered by their own call.
    std::vector<Event> exits;
    exits.swap(pendingExits_);
    for (const Event& ev : exits) Deliver(ev);
}

namespace {

// Every active, enabled component on the collider's entity and on its body's entity.
template <class Fn>
void SendTo(const Collider::Impl* c, Fn&& fn) {
    Entity& e = c->owner->entity();
    auto send = [&fn](Entity& target) {
        const auto& comps = target.components();
        const std::size_t n = comps.size();
        for (std::size_t i = 0; i < n && i < comps.size(); ++i) {
            Component* x = comps[i].get();
            if (x->isActiveAndEnabled()) fn(*x);
        }
    };
    send(e);
    if (c->body && &c->body->owner->entity() != &e) send(c->body->owner->entity());
}

Collision CollisionFor(const Collider::Impl* other, Vec3 point, Vec3 normal, Vec3 relative) {
    Collision col;
    col.collider = other->owner;
    col.rigidbody = other->body ? other->body->owner : nullptr;
    col.entity = other->body ? &other->body->owner->entity() : &other->owner->entity();
    col.point = point;
    col.normal = normal;
    col.relativeVelocity = relative;
    return col;
}

}  // namespace

void PhysicsSystem::Deliver(const Event& ev) {
    Collider& a = *ev.a->owner;
    Collider& b = *ev.b->owner;
    switch (ev.kind) {
        case Event::TriggerEnter:
            SendTo(ev.a, [&b](Component& x) { x.OnTriggerEnter(b); });
            SendTo(ev.b, [&a](Component& x) { x.OnTriggerEnter(a); });
            break;
        case Event::TriggerExit:
            SendTo(ev.a, [&b](Component& x) { x.OnTriggerExit(b); });
            SendTo(ev.b, [&a](Component& x) { x.OnTriggerExit(a); });
            break;
        case Event::CollisionEnter: {
            const Collision forA = CollisionFor(ev.b, ev.point, ev.normal, ev.velA - ev.velB);
            const Collision forB = CollisionFor(ev.a, ev.point, -ev.normal, ev.velB - ev.velA);
            SendTo(ev.a, [&forA](Component& x) { x.OnCollisionEnter(forA); });
            SendTo(ev.b, [&forB](Component& x) { x.OnCollisionEnter(forB); });
            break;
        }
    }
}

}  // namespace engine
