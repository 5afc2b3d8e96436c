// Building the Bullet side of what the queue holds: collider shapes and objects, bodies with
// their compound shapes and mass properties, and joints (see PhysicsSystem.cpp for the order
// of a step).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

float SafeDrag(float d) {
    return std::isfinite(d) && d > 0 ? d : 0;
}

}  // namespace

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

// Takes every object out of Bullet's world and queues it again, and orders the queues by
// creation (ids grow with every body and collider made), so that the world that comes back
// depends on what is in it and where, not on what came and went before.
void PhysicsSystem::EmptyAndRequeue() {
    afresh_ = false;
    const std::vector<Rigidbody::Impl*> bodies = bodies_;
    for (auto* b : bodies) {
        RemoveBody(b);  // its joints and triggers with it; the joints queue themselves
        Queue(b);
    }
    const std::vector<Collider::Impl*> statics = statics_;
    for (auto* c : statics) {
        RemoveColliderObject(c);
        Queue(c);
    }
    // Whatever else Bullet still holds (a joint whose body left) goes too.
    for (auto* j : allJoints_)
        if (j->inWorld) {
            RemoveJoint(j);
            if (j->joined) Queue(j);
        }
    RAGTAG_ASSERT(world_->getNumCollisionObjects() == 0,
                  "a fresh start left objects in the physics world");
    StartAfreshIfEmpty();
    auto byId = [](const auto* a, const auto* b) { return a->id < b->id; };
    std::stable_sort(queuedColliders_.begin(), queuedColliders_.end(), byId);
    std::stable_sort(queuedBodies_.begin(), queuedBodies_.end(), byId);
    std::stable_sort(queuedJoints_.begin(), queuedJoints_.end(), byId);
    // The joints' own list sets the order of their dampers' impulses in every step.
    std::stable_sort(allJoints_.begin(), allJoints_.end(), byId);
    for (std::size_t i = 0; i < allJoints_.size(); ++i) allJoints_[i]->slot = i;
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
    j->wokeFor = j->target;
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

}  // namespace engine
