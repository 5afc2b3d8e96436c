// After the step: the touching pairs, diffed against the last step's, and the trigger and
// collision callbacks they make.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

// The smaller id fills the upper half, so both orders of two ids give one key: 7 and 3, like 3 and
// 7, make 3 * 2^32 + 7. Sorting by key therefore orders pairs by their lower id, then their higher
// one.
std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
    return (static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b);
}

}  // namespace

// ---- events -------------------------------------------------------------------------------

void PhysicsSystem::CollectPairs() {
    fresh_.clear();
    auto add = [this](Collider::Impl* a, Collider::Impl* b, const btPersistentManifold* m) {
        // Two colliders of one body never pair, while two without a body pass this test because a
        // null body is not compared.
        if (!a || !b || a == b || (a->body && a->body == b->body)) return;
        // Bullet may report the two sides in either order; sorting them by id keeps a and b the
        // same from step to step.
        if (a->id > b->id) std::swap(a, b);
        fresh_.push_back({PairKey(a->id, b->id), a, b, a->trigger || b->trigger, false, m});
    };
    // Solid pairs touch through Bullet's contact manifolds; trigger pairs make none.
    const int n = dispatcher_->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
        // Bullet keeps a manifold while the bounds overlap, so one without contact points is not a
        // touch.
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
    // unique only drops equal neighbours, so the sort has to come first. The merge below also
    // relies on one entry per key.
    fresh_.erase(std::unique(fresh_.begin(), fresh_.end(),
                             [](const Pair& p, const Pair& q) { return p.key == q.key; }),
                 fresh_.end());

    events_.clear();
    std::size_t i = 0, j = 0;
    // Walks both sorted lists together. With old keys 3, 5 and new keys 5, 8: 3 has ended, 5 goes
    // on silently and 8 enters.
    while (i < pairs_.size() || j < fresh_.size()) {
        if (j == fresh_.size() || (i < pairs_.size() && pairs_[i].key < fresh_[j].key)) {
            const Pair& gone = pairs_[i++];
            // An exit goes out only if its enter did; a solid pair ends without any event.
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
                // The swap by id may have made a Bullet's body 1, so its side is looked up again.
                // The normal then points from b towards a either way.
                const bool aIsBody0 = ColliderOf(p.manifold->getBody0(), pt.m_index0) == p.a;
                ev.point = Ev((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
                // Bullet's normal points from body 1 towards body 0.
                ev.normal = aIsBody0 ? Ev(pt.m_normalWorldOnB) : -Ev(pt.m_normalWorldOnB);
                // The step has already changed the bodies' velocities, so the ones saved in
                // PreStep give the speed of approach.
                if (p.a->body) ev.velA = Ev(p.a->body->preStepVelocity);
                if (p.b->body) ev.velB = Ev(p.b->body->preStepVelocity);
            }
            events_.push_back(ev);
            continue;
        }
        // The fresh entry replaces the old one, so without this copy a continuing trigger pair
        // would lose its exit.
        fresh_[j].announced = pairs_[i].announced;
        ++i;
        ++j;
    }
    pairs_.swap(fresh_);
}

void PhysicsSystem::Dispatch() {
    for (std::size_t k = 0; k < events_.size(); ++k) {
        const Event ev = events_[k];
        // An exit's pair has already left pairs_, so only enters are looked up.
        if (ev.kind != Event::TriggerExit) {
            // A callback before this one may have ended the pair already.
            auto it =
                std::lower_bound(pairs_.begin(), pairs_.end(), ev.key,
                                 [](const Pair& p, std::uint64_t key) { return p.key < key; });
            if (it == pairs_.end() || it->key != ev.key) continue;
            // Set before delivery, so that a callback which ends this very pair still queues its
            // exit.
            it->announced = true;
        }
        Deliver(ev);
    }
    events_.clear();
}

// Only queues the exits; the caller sends them with DeliverPendingExits once its own changes are
// done. The erase keeps the order of pairs_, which Dispatch's binary search needs.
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
        // Components added by a callback wait for the next event, and the second bound covers a
        // list that shrank meanwhile.
        for (std::size_t i = 0; i < n && i < comps.size(); ++i) {
            Component* x = comps[i].get();
            if (x->isActiveAndEnabled()) fn(*x);
        }
    };
    send(e);
    // A collider on its body's own entity would otherwise be told twice.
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
            // Each side gets the other's collider, a normal pointing towards itself, and its own
            // velocity minus the other's: at 5 and 2 along one axis, a reads 3 and b reads -3.
            const Collision forA = CollisionFor(ev.b, ev.point, ev.normal, ev.velA - ev.velB);
            const Collision forB = CollisionFor(ev.a, ev.point, -ev.normal, ev.velB - ev.velA);
            SendTo(ev.a, [&forA](Component& x) { x.OnCollisionEnter(forA); });
            SendTo(ev.b, [&forB](Component& x) { x.OnCollisionEnter(forB); });
            break;
        }
    }
}

}  // namespace engine
