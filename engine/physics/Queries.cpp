// Physics statics: gravity, layer pairs, ray casts and sphere overlaps on the current world.
#include <algorithm>
#include <cmath>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

bool OnMask(int layerMask, const Entity& e) {
    const int layer = e.layer >= 0 && e.layer < 32 ? e.layer : 0;
    return (static_cast<unsigned>(layerMask) >> layer) & 1u;
}

// Whether a query looks at an object at all (per collider masks come per hit).
bool Considered(const btBroadphaseProxy* proxy, bool hitTriggers) {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    auto* t = static_cast<const Tag*>(o->getUserPointer());
    if (!t) return false;
    if (t->collider) return hitTriggers || !t->collider->trigger;
    return !t->body->noSolid;
}

}  // namespace

Vec3 Physics::gravity() {
    PhysicsSystem* s = PhysicsSystem::Current();
    return s ? s->gravity() : Vec3{0, -9.81f, 0};
}

void Physics::setGravity(Vec3 g) {
    if (PhysicsSystem* s = PhysicsSystem::Current()) s->setGravity(g);
}

bool Physics::queriesHitTriggers() {
    PhysicsSystem* s = PhysicsSystem::Current();
    return s ? s->queriesHitTriggers : true;
}

void Physics::setQueriesHitTriggers(bool on) {
    if (PhysicsSystem* s = PhysicsSystem::Current()) s->queriesHitTriggers = on;
}

void Physics::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (PhysicsSystem* s = PhysicsSystem::Current()) s->SetIgnoreLayers(a, b, ignore);
}

void Physics::StartAfresh() {
    if (PhysicsSystem* s = PhysicsSystem::Current()) s->StartAfresh();
    // Which frames run a fixed step follows from here, not from how long the scene has run.
    if (World::HasCurrent()) World::Current().time().fixedAccumulator = 0;
}

bool Physics::GetIgnoreLayerCollision(int a, int b) {
    PhysicsSystem* s = PhysicsSystem::Current();
    return s && s->IgnoresLayers(a, b);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance,
                      int layerMask) {
    PhysicsSystem* s = PhysicsSystem::Current();
    if (!s) return false;
    if (!Finite(origin) || !Finite(direction) || std::isnan(maxDistance)) {
        s->Refuse(Refused::Position, "a ray that is not a number was refused");
        return false;
    }
    const Vec3 dir = direction.normalized();
    if (dir.sqrMagnitude() == 0 || !(maxDistance > 0)) return false;
    s->Flush();
    btDiscreteDynamicsWorld& w = s->dynamics();
    // An endless ray ends just past the farthest corner of everything there is.
    btVector3 lo, hi;
    w.getBroadphase()->getBroadphaseAabb(lo, hi);
    float reach = 0;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner{i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(),
                          i & 4 ? hi.z() : lo.z()};
        reach = std::max(reach, Vec3::Distance(origin, corner));
    }
    const float length = std::min(maxDistance, reach + 1);
    if (!std::isfinite(length) || length <= 0) return false;

    struct Closest : btCollisionWorld::ClosestRayResultCallback {
        Closest(const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b) {}
        int mask = kAllLayers;
        bool triggers = true;
        Collider::Impl* collider = nullptr;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return Considered(proxy, triggers);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            Collider::Impl* c = PhysicsSystem::ColliderOf(r.m_collisionObject, child);
            if (!c || !OnMask(mask, c->owner->entity())) return m_closestHitFraction;
            collider = c;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
        }
    };
    const btVector3 from = Bt(origin), to = Bt(origin + dir * length);
    Closest cb(from, to);
    cb.mask = layerMask;
    cb.triggers = s->queriesHitTriggers;
    w.rayTest(from, to, cb);
    if (!cb.hasHit() || !cb.collider) return false;
    if (hit) {
        Collider* c = cb.collider->owner;
        hit->point = Ev(cb.m_hitPointWorld);
        hit->normal = Ev(cb.m_hitNormalWorld).normalized();
        hit->distance = cb.m_closestHitFraction * length;
        hit->collider = c;
        hit->rigidbody = cb.collider->body ? cb.collider->body->owner : nullptr;
        hit->entity = &c->entity();
    }
    return true;
}

namespace {

// Whether a sphere (centre in the shape's own frame) touches one of our collider shapes:
// boxes, spheres and capsules have closed forms, so the narrowphase is not needed. Any other
// shape is judged by its bounding box, which can only say yes too often.
bool SphereTouches(const btCollisionShape& shape, const btTransform& frame, const btVector3& c,
                   float r) {
    const btVector3 p = frame.invXform(c);
    switch (shape.getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE: {
            const float reach = static_cast<const btSphereShape&>(shape).getRadius() + r;
            return p.length2() <= reach * reach;
        }
        case BOX_SHAPE_PROXYTYPE: {
            const btVector3 h = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
            const btVector3 q(std::clamp(p.x(), -h.x(), h.x()), std::clamp(p.y(), -h.y(), h.y()),
                              std::clamp(p.z(), -h.z(), h.z()));
            return (p - q).length2() <= r * r;
        }
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto& cap = static_cast<const btCapsuleShape&>(shape);
            const int up = cap.getUpAxis();
            btVector3 q = p;
            q[up] -= std::clamp(p[up], -cap.getHalfHeight(), cap.getHalfHeight());
            const float reach = cap.getRadius() + r;
            return q.length2() <= reach * reach;
        }
        default: {
            btVector3 lo, hi;
            shape.getAabb(frame, lo, hi);
            const btVector3 q(std::clamp(c.x(), lo.x(), hi.x()), std::clamp(c.y(), lo.y(), hi.y()),
                              std::clamp(c.z(), lo.z(), hi.z()));
            return (c - q).length2() <= r * r;
        }
    }
}

}  // namespace

std::vector<Collider*> Physics::OverlapSphere(Vec3 centre, float radius, int layerMask) {
    std::vector<Collider*> out;
    PhysicsSystem* s = PhysicsSystem::Current();
    if (!s) return out;
    if (!Finite(centre) || !std::isfinite(radius)) {
        s->Refuse(Refused::Position, "a query sphere that is not a number was refused");
        return out;
    }
    if (radius < 0) return out;
    s->Flush();

    // The broadphase names the objects whose bounds meet the sphere's box; each of their
    // shapes (the parts of a body's compound) is then tested exactly. A blast in a crowd
    // meets hundreds of parts, and the general contact test costs 20-40 times as much.
    struct Candidates : btBroadphaseAabbCallback {
        bool triggers = true;
        std::vector<const btCollisionObject*> objects;
        bool process(const btBroadphaseProxy* proxy) override {
            if (Considered(proxy, triggers))
                objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
            return true;
        }
    } candidates;
    candidates.triggers = s->queriesHitTriggers;
    const btVector3 c = Bt(centre), half(radius, radius, radius);
    s->dynamics().getBroadphase()->aabbTest(c - half, c + half, candidates);

    std::vector<Collider::Impl*> found;
    auto consider = [&](const btCollisionObject* o, const btCollisionShape& shape,
                        const btTransform& frame, int child) {
        if (!SphereTouches(shape, frame, c, radius)) return;
        Collider::Impl* col = PhysicsSystem::ColliderOf(o, child);
        if (col && OnMask(layerMask, col->owner->entity())) found.push_back(col);
    };
    for (const btCollisionObject* o : candidates.objects) {
        const btCollisionShape* shape = o->getCollisionShape();
        if (!shape) continue;
        const btTransform& frame = o->getWorldTransform();
        if (shape->isCompound()) {
            const auto* compound = static_cast<const btCompoundShape*>(shape);
            for (int i = 0; i < compound->getNumChildShapes(); ++i)
                consider(o, *compound->getChildShape(i), frame * compound->getChildTransform(i), i);
        } else {
            consider(o, *shape, frame, -1);
        }
    }
    // Each collider once, in the order colliders were created.
    std::sort(found.begin(), found.end(),
              [](const Collider::Impl* a, const Collider::Impl* b) { return a->id < b->id; });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    out.reserve(found.size());
    for (auto* col : found) out.push_back(col->owner);
    return out;
}

}  // namespace engine
