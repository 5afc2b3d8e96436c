// Rigidbody: the component side of a body. Setters work from Awake on, before the body is
// built; bad numbers are refused here, at the boundary, and never reach the world.
#include <cmath>
#include <string>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

// The first collider on `e` or below it that belongs to the body on `e` (none under a body of
// its own).
bool HasOwnCollider(const Entity& e, bool isRoot) {
    // Skipped for the starting entity, since it carries the very body being asked about. On a
    // child, a Rigidbody hides its whole subtree: with a collider only on a grandchild below such
    // a child, the answer for the outer body is false.
    if (!isRoot && e.GetComponent<Rigidbody>()) return false;
    if (e.GetComponent<Collider>()) return true;
    for (auto& ch : e.children())
        if (HasOwnCollider(*ch, false)) return true;
    return false;
}

// The content faults a Rigidbody can have, for the load check and the Awake warning.
bool FindFault(const Rigidbody& b, bool colliders, const char** field, std::string* reason) {
    // The finiteness test is needed beside the comparison because NaN <= 0 is false, so NaN would
    // pass. Checks return at the first fault, so content with both a bad mass and a bad drag
    // reports the mass alone.
    if (!std::isfinite(b.mass) || b.mass <= 0) {
        *field = "mass";
        *reason = "must be a positive number";
        return true;
    }
    if (!std::isfinite(b.drag) || b.drag < 0) {
        *field = "drag";
        *reason = "must not be negative";
        return true;
    }
    if (!std::isfinite(b.angularDrag) || b.angularDrag < 0) {
        *field = "angularDrag";
        *reason = "must not be negative";
        return true;
    }
    // Loaded content with stray bits is reported here, whereas setConstraints masks them off
    // without a word.
    if ((b.constraints & ~kFreezeAll) != 0) {
        *field = "constraints";
        *reason = "has bits that are no axis";
        return true;
    }
    // An empty field name marks a fault of the entity as a whole; Awake then leaves the name out
    // of its message.
    if (colliders && !HasOwnCollider(b.entity(), true)) {
        *field = "";
        *reason =
            "a Rigidbody needs a collider on its entity or on a child without a body of its own";
        return true;
    }
    return false;
}

}  // namespace

RAGTAG_REGISTER(Rigidbody);
void Rigidbody::Reflect(ComponentBuilder<Rigidbody>& r) {
    r.field("mass", &Rigidbody::mass)
        .field("drag", &Rigidbody::drag)
        .field("angularDrag", &Rigidbody::angularDrag)
        .field("useGravity", &Rigidbody::useGravity)
        .field("isKinematic", &Rigidbody::isKinematic)
        .field("constraints", &Rigidbody::constraints)
        .op("WakeUp", &Rigidbody::WakeUp)
        .check([](const Rigidbody& b, ContentCheck& c) {
            const char* field = "";
            std::string reason;
            // The load check asks for colliders too (true), which Awake does not, because here the
            // entity's hierarchy comes from content and not from code still adding parts.
            if (FindFault(b, true, &field, &reason)) c.Fail(field, reason);
        });
}

Rigidbody::~Rigidbody() {
    // Deletion goes through the system that made the body, not whichever one is current.
    if (impl_) impl_->sys->DeleteBody(impl_);
}

// Makes the physics side on first use, so setters called before Awake have something to write to.
// Returns null for a destroyed component, an entity outside a world or a world without physics, so
// callers must test the result. The destroyed test comes before creation so that a late setter
// call cannot bring back a body.
Rigidbody::Impl* Rigidbody::EnsureImpl() {
    if (impl_) return impl_;
    if (isDestroyed() || !entity().world()) return nullptr;
    PhysicsSystem* s = PhysicsSystem::Of(*entity().world());
    if (!s) return nullptr;
    impl_ = s->NewBody(*this);
    return impl_;
}

// Code-built bodies get their colliders after Awake: the build warns about a missing one.
void Rigidbody::Awake() {
    const char* field = "";
    std::string reason;
    if (FindFault(*this, false, &field, &reason)) {
        // A bad mass on an entity named Crate reads: Rigidbody on 'Crate' mass: must be a positive
        // number.
        std::string msg = "Rigidbody on '" + entity().name + "'" +
                          (*field ? std::string(" ") + field : std::string()) + ": " + reason;
        if (Impl* i = EnsureImpl()) i->sys->Refuse(Refused::Content, msg.c_str());
    }
    // Reached after a fault as well: the warning does not stop the body from being made.
    EnsureImpl();
}

void Rigidbody::OnEnable() {
    if (Impl* i = EnsureImpl()) i->sys->BodyWanted(i, true);
}

void Rigidbody::OnDisable() {
    // Uses impl_ directly, since a body that was never made has nothing to withdraw.
    if (impl_) impl_->sys->BodyWanted(impl_, false);
}

void Rigidbody::OnDestroy() {
    if (impl_) impl_->sys->DeleteBody(impl_);
}

void Rigidbody::OnValidate() {
    if (impl_) impl_->sys->ApplyBodySettings(impl_);
}

// ---- placement ----------------------------------------------------------------------------

Vec3 Rigidbody::position() const {
    // The entity's transform holds the pose for reads and writes alike, so a value just set is
    // read back at once, without waiting for a step.
    return entity().transform().position();
}
Quat Rigidbody::rotation() const {
    return entity().transform().rotation();
}

void Rigidbody::setPosition(Vec3 p) {
    if (!Finite(p)) {
        if (Impl* i = EnsureImpl())
            i->sys->Refuse(Refused::Position, "a position that is not a number was refused");
        return;
    }
    entity().transform().setPosition(p);
}

void Rigidbody::setRotation(Quat q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as !(n > 1e-6f) so that a NaN length fails too. A near-zero quaternion has no
    // direction to normalise; one of any other length is accepted and scaled, so w = 2 with the
    // rest zero is stored as w = 1.
    if (!Finite(q) || !(n > 1e-6f)) {
        if (Impl* i = EnsureImpl())
            i->sys->Refuse(Refused::Rotation, "a rotation that is not a number was refused");
        return;
    }
    entity().transform().setRotation(q.normalized());
}

// The step moves a kinematic body from where it was to where its entity is, so that it pushes
// what it meets; a dynamic one is teleported.
void Rigidbody::MovePosition(Vec3 p) {
    setPosition(p);
}
void Rigidbody::MoveRotation(Quat q) {
    setRotation(q);
}

Vec3 Rigidbody::worldCenterOfMass() const {
    const Frame f = WorldFrame(entity());
    if (!impl_ || !impl_->built) return f.p;
    // The stored offset is in the body's own frame, so it is turned before it is added. With the
    // body at (5, 0, 0), an offset of (0, 1, 0) and a half turn about z, the result is (5, -1, 0).
    // Before the build there is no offset and the entity's origin stands in.
    return f.p + f.q * Ev(impl_->com.getOrigin());
}

// ---- velocities and settings --------------------------------------------------------------

Vec3 Rigidbody::velocity() const {
    return impl_ ? Ev(impl_->rb->getLinearVelocity()) : Vec3{};
}

void Rigidbody::setVelocity(Vec3 v) {
    Impl* i = EnsureImpl();
    if (!i) return;
    if (!Finite(v)) {
        i->sys->Refuse(Refused::Velocity, "a velocity that is not a number was refused");
        return;
    }
    // Tested after the number check, so a bad value is reported even on a kinematic body.
    if (isKinematic) return;
    // Bullet stores a velocity as given, so the axis factors are applied by hand: (3, 4, 0) with
    // factors (1, 0, 1) becomes (3, 0, 0).
    i->rb->setLinearVelocity(Bt(v) * i->rb->getLinearFactor());
    // Setting a velocity does not wake a sleeping Bullet body, and a sleeping one is not moved.
    i->rb->activate();
}

Vec3 Rigidbody::angularVelocity() const {
    return impl_ ? Ev(impl_->rb->getAngularVelocity()) : Vec3{};
}

void Rigidbody::setAngularVelocity(Vec3 w) {
    Impl* i = EnsureImpl();
    if (!i) return;
    if (!Finite(w)) {
        i->sys->Refuse(Refused::AngularVelocity,
                       "an angular velocity that is not a number was refused");
        return;
    }
    if (isKinematic) return;
    i->rb->setAngularVelocity(Bt(w) * i->rb->getAngularFactor());
    i->rb->activate();
}

void Rigidbody::setMass(float m) {
    Impl* i = EnsureImpl();
    if (!std::isfinite(m) || m <= 0) {
        if (i) i->sys->Refuse(Refused::Mass, "a mass that is not a positive number was refused");
        return;
    }
    mass = m;
    // The field keeps the new mass either way. A kinematic body must not get it in Bullet, where a
    // non-zero mass would mark it as dynamic.
    if (!i || !i->built || i->kinematic) return;
    // Inertia grows in proportion to mass for a fixed shape, so it is scaled and not worked out
    // again: 0.4 per kg at 5 kg gives 2.
    i->rb->setMassProps(m, i->inertiaPerKg * m);
    // setMassProps changes only the local inertia; the world tensor stays stale until this call.
    i->rb->updateInertiaTensor();
}

void Rigidbody::setKinematic(bool on) {
    // The field is written first because ApplyBodySettings is handed only the impl and takes the
    // settings from the component.
    isKinematic = on;
    if (Impl* i = EnsureImpl()) i->sys->ApplyBodySettings(i);
}

void Rigidbody::setConstraints(int bits) {
    constraints = bits & kFreezeAll;
    if (Impl* i = EnsureImpl()) i->sys->ApplyBodySettings(i);
}

void Rigidbody::setUseGravity(bool on) {
    useGravity = on;
    if (Impl* i = EnsureImpl()) i->sys->ApplyBodySettings(i);
}

void Rigidbody::setDrag(float d) {
    Impl* i = EnsureImpl();
    if (!std::isfinite(d) || d < 0) {
        if (i) i->sys->Refuse(Refused::Drag, "a drag that is negative or not a number was refused");
        return;
    }
    drag = d;
    if (i) i->sys->ApplyBodySettings(i);
}

void Rigidbody::setAngularDrag(float d) {
    Impl* i = EnsureImpl();
    if (!std::isfinite(d) || d < 0) {
        if (i) i->sys->Refuse(Refused::Drag, "a drag that is negative or not a number was refused");
        return;
    }
    angularDrag = d;
    if (i) i->sys->ApplyBodySettings(i);
}

// ---- forces -------------------------------------------------------------------------------

void Rigidbody::AddForce(Vec3 f, ForceMode mode) {
    Impl* i = EnsureImpl();
    if (!i) return;
    if (!Finite(f)) {
        i->sys->Refuse(Refused::Force, "a force that is not a number was refused");
        return;
    }
    // Inactive and kinematic bodies take no forces (they would pile up until activation);
    // one about to be enabled (an earlier component's Awake) does.
    if (!isActiveAndEnabled() || isKinematic) return;
    btRigidBody& rb = *i->rb;
    // The mass field can also be filled from content, past setMass, so a bad value falls back to 1
    // and the division below stays finite.
    const float m = std::isfinite(mass) && mass > 0 ? mass : 1;
    switch (mode) {
        case ForceMode::Force:
            rb.applyCentralForce(Bt(f));
            break;
        case ForceMode::Acceleration:
            // Multiplied by mass so that Bullet's division by it in the step cancels out.
            rb.applyCentralForce(Bt(f * m));
            break;
        // Velocity changes go by our own mass: right even before the body is built.
        case ForceMode::Impulse:
            // An impulse of 10 on a mass of 5 adds 2 to the speed at once. applyCentralForce
            // applies the axis factors itself; a direct velocity write must do so here.
            rb.setLinearVelocity(rb.getLinearVelocity() + Bt(f / m) * rb.getLinearFactor());
            break;
        case ForceMode::VelocityChange:
            rb.setLinearVelocity(rb.getLinearVelocity() + Bt(f) * rb.getLinearFactor());
            break;
    }
    rb.activate();
}

void Rigidbody::AddTorque(Vec3 t, ForceMode mode) {
    Impl* i = EnsureImpl();
    if (!i) return;
    if (!Finite(t)) {
        i->sys->Refuse(Refused::Torque, "a torque that is not a number was refused");
        return;
    }
    if (!isActiveAndEnabled() || isKinematic) return;
    btRigidBody& rb = *i->rb;
    const btMatrix3x3 inertiaWorld = rb.getInvInertiaTensorWorld().inverse();
    switch (mode) {
        case ForceMode::Force:
            rb.applyTorque(Bt(t));
            break;
        case ForceMode::Acceleration:
            // Torque is inertia times angular acceleration, so this cancels the inverse inertia
            // that Bullet applies in the step.
            rb.applyTorque(inertiaWorld * Bt(t));
            break;
        case ForceMode::Impulse:
            rb.applyTorqueImpulse(Bt(t));
            break;
        case ForceMode::VelocityChange:
            rb.setAngularVelocity(rb.getAngularVelocity() + Bt(t) * rb.getAngularFactor());
            break;
    }
    rb.activate();
}

void Rigidbody::AddExplosionForce(float force, Vec3 centre, float radius, float upwardsModifier,
                                  ForceMode mode) {
    Impl* i = EnsureImpl();
    if (!i) return;
    if (!std::isfinite(force) || !Finite(centre) || !std::isfinite(radius) || radius < 0 ||
        !std::isfinite(upwardsModifier)) {
        i->sys->Refuse(Refused::Explosion,
                       "an explosion with a value that is not a number (or "
                       "a negative radius) was refused");
        return;
    }
    const Vec3 com = worldCenterOfMass();
    const float distance = Vec3::Distance(com, centre);
    // A radius of 0 means no limit and no falloff. Otherwise this return also keeps the falloff
    // from going negative.
    if (radius > 0 && distance >= radius) return;
    // Linear: at distance 4 of radius 10 the factor is 0.6, so a force of 500 becomes 300.
    const float falloff = radius > 0 ? 1 - distance / radius : 1;
    // Only the direction uses the lowered centre; distance and falloff keep the real one. A body 3
    // to the side with a modifier of 4 is pushed along (0.6, 0.8, 0).
    Vec3 dir = (com - (centre - Vec3{0, upwardsModifier, 0})).normalized();
    // A body exactly at the lowered centre has no direction away from it and would otherwise get
    // no push.
    if (dir.sqrMagnitude() == 0) dir = Vec3::up();
    // AddForce handles the mode, the mass and the inactive or kinematic cases. The push acts
    // through the centre of mass, so it adds no spin.
    AddForce(dir * (force * falloff), mode);
}

void Rigidbody::WakeUp() {
    // The true forces activation, which Bullet otherwise skips for static and kinematic bodies.
    if (impl_ && impl_->inWorld) impl_->rb->activate(true);
}

bool Rigidbody::IsSleeping() const {
    // A body that only wants to sleep is in another Bullet state and still counts as awake; one
    // outside the world is never asleep.
    return impl_ && impl_->inWorld && impl_->rb->getActivationState() == ISLAND_SLEEPING;
}

}  // namespace engine
