// Trigger overlap without contact generation. A trigger only needs to know whether it shares a
// point with each collider near it; Bullet's collision algorithms answer with contact points,
// and for a body wholly inside a big volume (the battlefield's edge holds every unit) that
// means a deep-penetration search per part per step. Here a pair with a trigger side gets a
// TriggerPair in place of Bullet's algorithm, which decides overlap per part with closed forms:
//   - a box side first bounds the other side in the box's own frame: a bounding box wholly
//     inside it overlaps, one wholly outside does not (most parts of a battle are one of the two);
//   - otherwise boxes meet boxes by separating axes; spheres and capsules are the points within
//     a radius of a point or a segment, so they meet by segment distances.
// A pair whose two objects both sleep keeps its last answer, as Bullet keeps a sleeping pair's
// contacts. The events are read from the TriggerPairs in PhysicsSystem::CollectPairs.
#include <algorithm>
#include <cmath>
#include <limits>

#include <LinearMath/btPoolAllocator.h>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

enum class Verdict { Apart, Inside, Unsure };

// The other shape's bounding box in a box's frame against the box (half sizes h).
Verdict InBox(const btVector3& h, const btTransform& box, const btCollisionShape& s,
              const btTransform& ts) {
    btVector3 lo, hi;
    s.getAabb(box.inverseTimes(ts), lo, hi);
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        if (lo[i] > h[i] || hi[i] < -h[i]) return Verdict::Apart;
        inside = inside && lo[i] >= -h[i] && hi[i] <= h[i];
    }
    return inside ? Verdict::Inside : Verdict::Unsure;
}

const btBoxShape* AsBox(const btCollisionShape& s) {
    return s.getShapeType() == BOX_SHAPE_PROXYTYPE ? static_cast<const btBoxShape*>(&s) : nullptr;
}

// A sphere or a capsule: the points within r of the segment p0..p1.
struct Round {
    btVector3 p0, p1;
    btScalar r;
};

bool AsRound(const btCollisionShape& s, const btTransform& t, Round& out) {
    switch (s.getShapeType()) {
        case SPHERE_SHAPE_PROXYTYPE:
            out = {t.getOrigin(), t.getOrigin(), static_cast<const btSphereShape&>(s).getRadius()};
            return true;
        case CAPSULE_SHAPE_PROXYTYPE: {
            const auto& c = static_cast<const btCapsuleShape&>(s);
            const btVector3 half = t.getBasis().getColumn(c.getUpAxis()) * c.getHalfHeight();
            out = {t.getOrigin() - half, t.getOrigin() + half, c.getRadius()};
            return true;
        }
        default:
            return false;
    }
}

btScalar Clamp01(btScalar x) {
    return std::clamp(x, btScalar(0), btScalar(1));
}

// Squared distance between the segments p1..q1 and p2..q2 (either may be a point).
btScalar SegmentSegmentDist2(const btVector3& p1, const btVector3& q1, const btVector3& p2,
                             const btVector3& q2) {
    constexpr btScalar kEps = 1e-12f;
    const btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const btScalar a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
    btScalar s = 0, t = 0;
    if (a <= kEps && e <= kEps) return r.dot(r);
    if (a <= kEps) {
        t = Clamp01(f / e);
    } else {
        const btScalar c = d1.dot(r);
        if (e <= kEps) {
            s = Clamp01(-c / a);
        } else {
            const btScalar b = d1.dot(d2);
            const btScalar denom = a * e - b * b;
            // Parallel segments: any point of the first will do, the clamps below fix it up.
            s = denom > 0 ? Clamp01((b * f - c * e) / denom) : 0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = Clamp01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = Clamp01((b - c) / a);
            }
        }
    }
    const btVector3 gap = (p1 + d1 * s) - (p2 + d2 * t);
    return gap.dot(gap);
}

btScalar PointBoxDist2(const btVector3& p, const btVector3& h) {
    btScalar d2 = 0;
    for (int i = 0; i < 3; ++i) {
        const btScalar out = std::fabs(p[i]) - h[i];
        if (out > 0) d2 += out * out;
    }
    return d2;
}

// Squared distance from the segment p0..p1 to the box of half sizes h at the origin. Along
// the segment it is a convex piecewise quadratic that changes form only where a coordinate
// crosses a face plane: each piece's minimum is found in closed form.
btScalar SegmentBoxDist2(const btVector3& p0, const btVector3& p1, const btVector3& h) {
    const btVector3 d = p1 - p0;
    btScalar cuts[8];
    int n = 0;
    cuts[n++] = 0;
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0) continue;
        for (btScalar side : {-h[i], h[i]}) {
            const btScalar t = (side - p0[i]) / d[i];
            if (!(t > 0 && t < 1)) continue;
            int k = n++;  // kept in order as they come (at most eight)
            for (; k > 0 && cuts[k - 1] > t; --k) cuts[k] = cuts[k - 1];
            cuts[k] = t;
        }
    }
    cuts[n++] = 1;
    btScalar best = std::numeric_limits<btScalar>::infinity();
    for (int k = 0; k + 1 < n; ++k) {
        const btScalar lo = cuts[k], hi = cuts[k + 1];
        const btVector3 mid = p0 + d * ((lo + hi) * 0.5f);
        btScalar qa = 0, qb = 0;  // the piece: qa·t² + qb·t + const
        for (int i = 0; i < 3; ++i) {
            if (mid[i] > h[i] || mid[i] < -h[i]) {
                const btScalar e = p0[i] - (mid[i] > h[i] ? h[i] : -h[i]);
                qa += d[i] * d[i];
                qb += 2 * d[i] * e;
            }
        }
        const btScalar t = qa > 0 ? std::clamp(-qb / (2 * qa), lo, hi) : lo;
        best = std::min({best, PointBoxDist2(p0 + d * t, h), PointBoxDist2(p0 + d * hi, h)});
        if (best == 0) break;
    }
    return best;
}

// Two oriented boxes by the fifteen separating axes.
bool BoxesOverlap(const btTransform& ta, const btVector3& ha, const btTransform& tb,
                  const btVector3& hb) {
    // Edge pairs that are nearly parallel give axes of almost no length: a small slack keeps
    // them from inventing a separation.
    constexpr btScalar kSlack = 1e-6f;
    const btMatrix3x3 R = ta.getBasis().transposeTimes(tb.getBasis());  // R[i][j] = a_i · b_j
    const btVector3 t = ta.getBasis().transpose() * (tb.getOrigin() - ta.getOrigin());
    btScalar A[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) A[i][j] = std::fabs(R[i][j]) + kSlack;
    for (int i = 0; i < 3; ++i) {
        const btScalar rb = hb[0] * A[i][0] + hb[1] * A[i][1] + hb[2] * A[i][2];
        if (std::fabs(t[i]) > ha[i] + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        const btScalar ra = ha[0] * A[0][j] + ha[1] * A[1][j] + ha[2] * A[2][j];
        const btScalar tj = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
        if (std::fabs(tj) > ra + hb[j]) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const btScalar ra = ha[i1] * A[i2][j] + ha[i2] * A[i1][j];
            const btScalar rb = hb[j1] * A[i][j2] + hb[j2] * A[i][j1];
            const btScalar d = t[i2] * R[i1][j] - t[i1] * R[i2][j];
            if (std::fabs(d) > ra + rb) return false;
        }
    }
    return true;
}

bool AabbsOverlap(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                  const btTransform& tb) {
    btVector3 alo, ahi, blo, bhi;
    a.getAabb(ta, alo, ahi);
    b.getAabb(tb, blo, bhi);
    return TestAabbAgainstAabb2(alo, ahi, blo, bhi);
}

}  // namespace

namespace phys {

bool ShapesOverlap(const btCollisionShape& a, const btTransform& ta, const btCollisionShape& b,
                   const btTransform& tb) {
    const btBoxShape* boxA = AsBox(a);
    const btBoxShape* boxB = AsBox(b);
    if (boxA) {
        const Verdict v = InBox(boxA->getHalfExtentsWithMargin(), ta, b, tb);
        if (v != Verdict::Unsure) return v == Verdict::Inside;
    }
    if (boxB) {
        const Verdict v = InBox(boxB->getHalfExtentsWithMargin(), tb, a, ta);
        if (v != Verdict::Unsure) return v == Verdict::Inside;
    }
    if (boxA && boxB)
        return BoxesOverlap(ta, boxA->getHalfExtentsWithMargin(), tb,
                            boxB->getHalfExtentsWithMargin());
    Round ra, rb;
    const bool roundA = AsRound(a, ta, ra), roundB = AsRound(b, tb, rb);
    if (roundA && roundB) {
        const btScalar reach = ra.r + rb.r;
        return SegmentSegmentDist2(ra.p0, ra.p1, rb.p0, rb.p1) <= reach * reach;
    }
    if ((boxA && roundB) || (boxB && roundA)) {
        const btBoxShape& box = boxA ? *boxA : *boxB;
        const btTransform& tbox = boxA ? ta : tb;
        const Round& round = boxA ? rb : ra;
        return SegmentBoxDist2(tbox.invXform(round.p0), tbox.invXform(round.p1),
                               box.getHalfExtentsWithMargin()) <= round.r * round.r;
    }
    return AabbsOverlap(a, ta, b, tb);
}

TriggerPair::TriggerPair(std::vector<TriggerPair*>& list, const btCollisionObject* trigger,
                         const btCollisionObject* other)
    : list_(list), slot_(list.size()), trigger_(trigger), other_(other) {
    list_.push_back(this);
}

TriggerPair::~TriggerPair() {
    RAGTAG_ASSERT(slot_ < list_.size() && list_[slot_] == this,
                  "a trigger pair's slot does not hold it in the system's list");
    TriggerPair* last = list_.back();
    list_[slot_] = last;
    last->slot_ = slot_;
    list_.pop_back();
}

void TriggerPair::Set(int part, bool on) {
    if (!on) return;
    RAGTAG_ASSERT(part >= 0 && part < parts_, "a trigger pair set a part it does not have");
    std::uint64_t& word = part < 64 ? bits_ : more_[static_cast<std::size_t>(part / 64 - 1)];
    word |= std::uint64_t{1} << (part % 64);
    any_ = true;
}

void TriggerPair::Clear() {
    bits_ = 0;
    std::fill(more_.begin(), more_.end(), 0);
    any_ = false;
}

void TriggerPair::Update() {
    const btCollisionShape& ts = *trigger_->getCollisionShape();
    const btCollisionShape& os = *other_->getCollisionShape();
    const btTransform& tt = trigger_->getWorldTransform();
    const btTransform& ot = other_->getWorldTransform();
    Clear();
    if (!os.isCompound()) {
        parts_ = 1;
        Set(0, ShapesOverlap(ts, tt, os, ot));
        return;
    }
    const auto& compound = static_cast<const btCompoundShape&>(os);
    const int n = compound.getNumChildShapes();
    if (n != parts_) {
        parts_ = n;
        more_.assign(n > 64 ? static_cast<std::size_t>((n - 1) / 64) : 0, 0);
    }
    // The whole body first: one well inside a volume, or clear of it, needs no part tested.
    if (const btBoxShape* box = AsBox(ts)) {
        const Verdict v = InBox(box->getHalfExtentsWithMargin(), tt, compound, ot);
        if (v == Verdict::Apart) return;
        if (v == Verdict::Inside) {
            for (int i = 0; i < n; ++i) Set(i, true);
            return;
        }
    } else if (!AabbsOverlap(ts, tt, compound, ot)) {
        return;
    }
    for (int i = 0; i < n; ++i)
        Set(i,
            ShapesOverlap(ts, tt, *compound.getChildShape(i), ot * compound.getChildTransform(i)));
}

}  // namespace phys

namespace {

// Whether the solid shapes of a pair lie too far apart for any contact this step. The proxies'
// boxes are the shapes' own bounds grown by gContactBreakingThreshold on every side, taken
// this step (Bullet updates them just before the narrowphase), so boxes a gap g apart on one
// axis keep the shapes at least 2 × gContactBreakingThreshold + g apart. Bullet adds a contact
// only within the pair's breaking threshold (the smaller of the shapes' own), so its contact
// generation would find nothing: it runs only for the few pairs of a crowd that nearly touch.
bool SolidsApart(const btBroadphaseProxy& p0, const btBroadphaseProxy& p1) {
    float gap = -BT_LARGE_FLOAT;
    for (int i = 0; i < 3; ++i)
        gap = std::max({gap, p0.m_aabbMin[i] - p1.m_aabbMax[i], p1.m_aabbMin[i] - p0.m_aabbMax[i]});
    if (gap < 0) return false;
    const auto* o0 = static_cast<const btCollisionObject*>(p0.m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1.m_clientObject);
    const btScalar reach =
        std::min(o0->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                 o1->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold));
    return 2 * gContactBreakingThreshold + gap > reach;
}

// Drops the contacts a pair kept from the steps when it touched: shapes this far apart keep
// none, and the solver must not push on old ones.
void ForgetContacts(btBroadphasePair& pair, btCollisionDispatcher& dispatcher) {
    if (!pair.m_algorithm) return;
    btManifoldArray manifolds;
    pair.m_algorithm->getAllContactManifolds(manifolds);
    bool any = false;
    for (int i = 0; i < manifolds.size(); ++i) any = any || manifolds[i]->getNumContacts() > 0;
    if (!any) return;
    // A pair whose two bodies sleep keeps its contacts, as Bullet leaves it untouched.
    if (!dispatcher.needsCollision(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject),
                                   static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject)))
        return;
    for (int i = 0; i < manifolds.size(); ++i) manifolds[i]->clearManifold();
}

}  // namespace

void PhysicsSystem::NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                 const btDispatcherInfo& info) {
    const int g0 = pair.m_pProxy0->m_collisionFilterGroup;
    const int g1 = pair.m_pProxy1->m_collisionFilterGroup;
    if (!((g0 | g1) & kTriggerObject)) {
        if (SolidsApart(*pair.m_pProxy0, *pair.m_pProxy1)) {
            ForgetContacts(pair, dispatcher);
            return;
        }
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
        return;
    }
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // Both asleep (or a trigger and its own body): Bullet's own rule for skipping a pair.
    if (!dispatcher.needsCollision(o0, o1)) return;
    auto* tp = static_cast<TriggerPair*>(pair.m_algorithm);
    if (!tp) {
        // Joining the system's list is left to the serial replay of a parallel pass, so that
        // the list keeps the order of the serial pass.
        if (Dispatcher::LeaveToReplay(pair)) return;
        const bool first = g0 & kTriggerObject;
        const btCollisionObject* trigger = first ? o0 : o1;
        const auto* tag = static_cast<const Tag*>(trigger->getUserPointer());
        if (!tag || !tag->collider) return;
        PhysicsSystem& sys = *tag->collider->sys;
        // The pair frees its algorithm through the dispatcher, which tells pool memory from
        // heap memory; the pool's blocks have a fixed size.
        void* mem =
            sizeof(TriggerPair) <= static_cast<std::size_t>(
                                       sys.config_->getCollisionAlgorithmPool()->getElementSize())
                ? dispatcher.allocateCollisionAlgorithm(sizeof(TriggerPair))
                : btAlignedAlloc(sizeof(TriggerPair), 16);
        tp = new (mem) TriggerPair(sys.triggerPairs_, trigger, first ? o1 : o0);
        pair.m_algorithm = tp;
    }
    tp->Update();
}

}  // namespace engine
