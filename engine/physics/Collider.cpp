// Colliders: the component side of shapes. Shapes are built at the next step (or query) after
// a collider becomes active, so code that sets sizes right after AddComponent is seen.
#include <cmath>
#include <string>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

// isfinite is tested as well as the sign so that infinity, which is greater than 0, is refused
// along with NaN.
bool NonNegative(float v) {
    return std::isfinite(v) && v >= 0;
}

// Null when the entity has no world or PhysicsSystem::Of finds none; both callers here test for
// it.
PhysicsSystem* SystemOf(const Component& c) {
    World* w = c.entity().world();
    return w ? PhysicsSystem::Of(*w) : nullptr;
}

// Builds a message such as "BoxCollider on 'crate' friction: must not be negative". The type name
// comes from the component's registered info, with "Collider" as the fallback, and without a
// physics system nothing is reported.
void WarnAtAwake(const Collider& c, const char* field, const char* reason) {
    if (PhysicsSystem* s = SystemOf(c)) {
        std::string msg = std::string(c.info() ? c.info()->name : "Collider") + " on '" +
                          c.entity().name + "' " + field + ": " + reason;
        s->Refuse(Refused::Content, msg.c_str());
    }
}

}  // namespace

RAGTAG_REGISTER(Collider);
void Collider::Reflect(ComponentBuilder<Collider>& r) {
    r.field("isTrigger", &Collider::isTrigger)
        .field("center", &Collider::center)
        .field("friction", &Collider::friction)
        .field("bounciness", &Collider::bounciness)
        .check([](const Collider& c, ContentCheck& check) {
            if (!Finite(c.center)) check.Fail("center", "must be a number");
            if (!NonNegative(c.friction)) check.Fail("friction", "must not be negative");
            // The upper bound needs its own test: 1 passes, 1.5 does not.
            if (!NonNegative(c.bounciness) || c.bounciness > 1)
                check.Fail("bounciness", "must lie between 0 and 1");
        });
}

RAGTAG_REGISTER(BoxCollider);
void BoxCollider::Reflect(ComponentBuilder<BoxCollider>& r) {
    r.base<Collider>()
        .field("size", &BoxCollider::size)
        .check([](const BoxCollider& b, ContentCheck& c) {
            if (!NonNegative(b.size.x) || !NonNegative(b.size.y) || !NonNegative(b.size.z))
                c.Fail("size", "must not be negative");
        });
}

RAGTAG_REGISTER(SphereCollider);
void SphereCollider::Reflect(ComponentBuilder<SphereCollider>& r) {
    r.base<Collider>()
        .field("radius", &SphereCollider::radius)
        .check([](const SphereCollider& s, ContentCheck& c) {
            if (!NonNegative(s.radius)) c.Fail("radius", "must not be negative");
        });
}

RAGTAG_REGISTER(CapsuleCollider);
void CapsuleCollider::Reflect(ComponentBuilder<CapsuleCollider>& r) {
    r.base<Collider>()
        .field("radius", &CapsuleCollider::radius)
        .field("height", &CapsuleCollider::height)
        .field("direction", &CapsuleCollider::direction)
        .check([](const CapsuleCollider& k, ContentCheck& c) {
            if (!NonNegative(k.radius)) c.Fail("radius", "must not be negative");
            if (!NonNegative(k.height)) c.Fail("height", "must not be negative");
            // An axis index, so values outside 0 to 2 name no axis.
            if (k.direction < 0 || k.direction > 2) c.Fail("direction", "must be 0, 1 or 2");
        });
}

// Each override sets its kind and the fields that belong to it, copying the component's values
// without applying the entity's scale.
Collider::Shape BoxCollider::shape() const {
    Shape s;
    s.kind = Shape::Box;
    s.size = size;
    return s;
}

Collider::Shape SphereCollider::shape() const {
    Shape s;
    s.kind = Shape::Sphere;
    s.radius = radius;
    return s;
}

Collider::Shape CapsuleCollider::shape() const {
    Shape s;
    s.kind = Shape::Capsule;
    s.radius = radius;
    s.height = height;
    s.direction = direction;
    return s;
}

Collider::~Collider() {
    if (impl_) impl_->sys->DeleteCollider(impl_);
}

// Reports bad values without correcting them, repeating the base class's content checks at run
// time. Sizes, radii and heights of the derived colliders are not tested here.
void Collider::Awake() {
    if (!Finite(center)) WarnAtAwake(*this, "center", "must be a number");
    if (!NonNegative(friction)) WarnAtAwake(*this, "friction", "must not be negative");
    if (!NonNegative(bounciness) || bounciness > 1)
        WarnAtAwake(*this, "bounciness", "must lie between 0 and 1");
}

void Collider::OnEnable() {
    PhysicsSystem* s = SystemOf(*this);
    // A destroyed collider must not be given a new physics record.
    if (!s || isDestroyed()) return;
    // Created at the first enable and kept through a disable, so later enables reuse it and only
    // change whether it is wanted.
    if (!impl_) impl_ = s->NewCollider(*this);
    s->ColliderWanted(impl_, true);
}

void Collider::OnDisable() {
    if (impl_) impl_->sys->ColliderWanted(impl_, false);
}

void Collider::OnDestroy() {
    if (impl_) impl_->sys->DeleteCollider(impl_);
}

void Collider::OnValidate() {
    // Before the first enable there is no record to update, and shape() reads the fields whenever
    // it is called.
    if (impl_) impl_->sys->ColliderChanged(impl_);
}

// Answers from the physics record when the collider is joined to a body and has no change queued.
// Otherwise it walks up from its own entity and stops at the first Rigidbody found. If that one is
// disabled the answer is null, even when an enabled one sits higher up.
Rigidbody* Collider::attachedRigidbody() const {
    if (impl_ && impl_->joined && impl_->body && !impl_->queued) return impl_->body->owner;
    // Not placed yet: the same rule the world will apply.
    for (const Entity* e = &entity(); e; e = e->parent())
        if (Rigidbody* b = e->GetComponent<Rigidbody>()) return b->enabled() ? b : nullptr;
    // No Rigidbody on the entity or above it.
    return nullptr;
}

}  // namespace engine
