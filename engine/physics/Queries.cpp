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
        const Vec3 corner{i & 1 ? hi.x() : lo.x(), i & 2 ? hi.y() : lo.y(), i & 4 ? hi.z() : lo.z()};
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
    btSphereShape sphere(std::max(radius, 1e-4f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), Bt(centre)));

    struct Touching : btCollisionWorld::ContactResultCallback {
        const btCollisionObject* probe = nullptr;
        int mask = kAllLayers;
        bool triggers = true;
        std::vector<Collider::Impl*> found;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return Considered(proxy, triggers);
        }
        btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper* w0, int,
                                 int index0, const btCollisionObjectWrapper* w1, int,
                                 int index1) override {
            const bool first = w0->getCollisionObject() != probe;
            Collider::Impl* c = PhysicsSystem::ColliderOf(
                first ? w0->getCollisionObject() : w1->getCollisionObject(), first ? index0 : index1);
            if (c && OnMask(mask, c->owner->entity())) found.push_back(c);
            return 0;
        }
    } cb;
    cb.probe = &probe;
    cb.mask = layerMask;
    cb.triggers = s->queriesHitTriggers;
    s->dynamics().contactTest(&probe, cb);
    // Each collider once, in the order colliders were created.
    std::sort(cb.found.begin(), cb.found.end(),
              [](const Collider::Impl* a, const Collider::Impl* b) { return a->id < b->id; });
    cb.found.erase(std::unique(cb.found.begin(), cb.found.end()), cb.found.end());
    out.reserve(cb.found.size());
    for (auto* c : cb.found) out.push_back(c->owner);
    return out;
}

}  // namespace engine
