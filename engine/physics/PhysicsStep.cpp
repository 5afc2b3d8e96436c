// The step: Flush, placing bodies and objects at their entities, Bullet's step, and writing
// moved bodies back to their entities (see PhysicsSystem.cpp for the whole order).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/core/Workers.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

// ---- the step -----------------------------------------------------------------------------

void PhysicsSystem::OnPhysicsStep(float dt) {
    if (!(dt > 0)) return;
    lastStep_ = dt;
    // A fresh start waits for the step: by then what was destroyed with it has gone, and
    // queries meanwhile see the world as it stands.
    if (afresh_) EmptyAndRequeue();
    Flush();
    PreStep();
    const auto dampersStart = std::chrono::steady_clock::now();
    // The joints' dampers, all from the velocities before any of them (ConfigurableJoint.cpp).
    // Each joint's preparation reads the bodies and writes only the joint, so blocks of joints
    // go to the workers; the impulses are applied afterwards in the list's order.
    const float erp = world_->getSolverInfo().m_erp;
    Workers& pool = Workers::Shared();
    const int kJointsPerItem = std::max(1, ParallelStep::jointsPerBlock);
    const int joints = static_cast<int>(allJoints_.size());
    const int items = (joints + kJointsPerItem - 1) / kJointsPerItem;
    auto prepare = [&](int item) {
        const int end = std::min(joints, (item + 1) * kJointsPerItem);
        for (int i = item * kJointsPerItem; i < end; ++i) {
            auto* j = allJoints_[static_cast<std::size_t>(i)];
            if (j->inWorld) j->c->PrepareStep(dt, erp);
        }
    };
    if (pool.threads() > 1 && items > 1)
        pool.For(items, prepare);
    else
        for (int i = 0; i < items; ++i) prepare(i);
    for (auto* j : allJoints_)
        if (j->inWorld) j->c->ApplyDampers();
    const auto bulletStart = std::chrono::steady_clock::now();
    dampersSeconds_ += std::chrono::duration<double>(bulletStart - dampersStart).count();
    world_->threads = pool.threads();
    dispatcher_->threads = pool.threads();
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

}  // namespace engine
