// The island solve of the dynamics world (see DynamicsWorld in PhysicsWorld.h). Bullet's own
// callback looks for each island's first joint by walking the sorted joint list from its
// start, and counts the island's joints by walking on to its end: with a battle's hundreds of
// islands and thousands of joints that walk cost a tenth of a step. The batching below is
// Bullet's (islands gathered until a batch holds more than the solver info's minimum batch
// size of rows), so that every batch, and so every result, is the one Bullet would solve.
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>

#include <algorithm>
#include <atomic>

#include "engine/core/Workers.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine::phys {

namespace {
int IslandOf(const btTypedConstraint* c) {
    const btCollisionObject& a = c->getRigidBodyA();
    const btCollisionObject& b = c->getRigidBodyB();
    return a.getIslandTag() >= 0 ? a.getIslandTag() : b.getIslandTag();
}
struct OnIsland {
    bool operator()(const btTypedConstraint* l, const btTypedConstraint* r) const {
        return IslandOf(l) < IslandOf(r);
    }
};
bool Kinematic(const btCollisionObject* o) {
    return o->isKinematicObject();
}
}  // namespace

class DynamicsWorld::Collector final : public btSimulationIslandManager::IslandCallback {
public:
    // One batch: ranges of the flat lists below.
    struct Batch {
        int bodies0, bodies1, manifolds0, manifolds1, joints0, joints1;
        int group;  // batches sharing a kinematic body share a group (see Group)
        int rows() const { return (joints1 - joints0) + (manifolds1 - manifolds0); }
    };

    btContactSolverInfo* info = nullptr;
    btConstraintSolver* solver = nullptr;  // the world's, for the calling thread
    btIDebugDraw* drawer = nullptr;
    btDispatcher* dispatcher = nullptr;
    btTypedConstraint** sorted = nullptr;
    int sortedCount = 0;
    bool defer = false;  // collect the batches instead of solving each at once
    int islands = 0;

    btAlignedObjectArray<btCollisionObject*> bodies;
    btAlignedObjectArray<btPersistentManifold*> manifolds;
    btAlignedObjectArray<btTypedConstraint*> joints;
    std::vector<Batch> batches;
    std::vector<std::pair<const btCollisionObject*, int>> kinematic;  // and a batch it touches
    int open = 0;  // where the batch being gathered starts, in batches' terms
    int openBodies = 0, openManifolds = 0, openJoints = 0;

    void Setup() {
        bodies.resize(0);
        manifolds.resize(0);
        joints.resize(0);
        batches.clear();
        kinematic.clear();
        openBodies = openManifolds = openJoints = 0;
        islands = 0;
    }

    void processIsland(btCollisionObject** islandBodies, int numBodies,
                       btPersistentManifold** islandManifolds, int numManifolds,
                       int islandId) override {
        ++islands;
        if (islandId < 0) {
            // Islands not split: everything in one solve (not how our world runs).
            solver->solveGroup(islandBodies, numBodies, islandManifolds, numManifolds,
                               sortedCount ? sorted : nullptr, sortedCount, *info, drawer,
                               dispatcher);
            return;
        }
        btTypedConstraint** first = sorted;
        int count = 0;
        if (sortedCount > 0) {
            // A stand-in constraint is not at hand, so search by the island number itself.
            btTypedConstraint** lo = std::lower_bound(
                sorted, sorted + sortedCount, islandId,
                [](const btTypedConstraint* c, int id) { return IslandOf(c) < id; });
            btTypedConstraint** hi = std::upper_bound(
                lo, sorted + sortedCount, islandId,
                [](int id, const btTypedConstraint* c) { return id < IslandOf(c); });
            count = static_cast<int>(hi - lo);
            first = count ? lo : nullptr;
        }
        if (info->m_minimumSolverBatchSize <= 1 && !defer) {
            solver->solveGroup(islandBodies, numBodies, islandManifolds, numManifolds, first, count,
                               *info, drawer, dispatcher);
            return;
        }
        for (int i = 0; i < numBodies; ++i) bodies.push_back(islandBodies[i]);
        for (int i = 0; i < numManifolds; ++i) manifolds.push_back(islandManifolds[i]);
        for (int i = 0; i < count; ++i) joints.push_back(first[i]);
        if (info->m_minimumSolverBatchSize <= 1 ||
            (joints.size() - openJoints) + (manifolds.size() - openManifolds) >
                info->m_minimumSolverBatchSize)
            Close();
    }

    // Ends the batch being gathered: solved now, or kept for the side-by-side solve.
    void Close() {
        Batch b{openBodies,
                bodies.size(),
                openManifolds,
                manifolds.size(),
                openJoints,
                joints.size(),
                static_cast<int>(batches.size())};
        if (!defer) {
            Solve(b, *solver);
            bodies.resize(0);
            manifolds.resize(0);
            joints.resize(0);
            return;
        }
        auto note = [this, &b](const btCollisionObject* o) {
            if (Kinematic(o)) kinematic.emplace_back(o, b.group);
        };
        for (int i = b.manifolds0; i < b.manifolds1; ++i) {
            note(manifolds[i]->getBody0());
            note(manifolds[i]->getBody1());
        }
        for (int i = b.joints0; i < b.joints1; ++i) {
            note(&joints[i]->getRigidBodyA());
            note(&joints[i]->getRigidBodyB());
        }
        batches.push_back(b);
        openBodies = bodies.size();
        openManifolds = manifolds.size();
        openJoints = joints.size();
    }

    // A kinematic body can touch several islands, and Bullet's solver keeps its bookkeeping
    // for a body on the body itself: the batches that share one are solved one after the
    // other by one thread. Each batch's result is its own whatever the order.
    void Group() {
        auto root = [this](int i) {
            while (batches[static_cast<std::size_t>(i)].group != i)
                i = batches[static_cast<std::size_t>(i)].group =
                    batches[static_cast<std::size_t>(batches[static_cast<std::size_t>(i)].group)]
                        .group;
            return i;
        };
        std::sort(kinematic.begin(), kinematic.end());
        for (std::size_t i = 1; i < kinematic.size(); ++i)
            if (kinematic[i].first == kinematic[i - 1].first) {
                const int a = root(kinematic[i - 1].second), b = root(kinematic[i].second);
                if (a != b)
                    batches[static_cast<std::size_t>(std::max(a, b))].group = std::min(a, b);
            }
        for (std::size_t i = 0; i < batches.size(); ++i)
            batches[i].group = root(static_cast<int>(i));
    }

    void Solve(const Batch& b, btConstraintSolver& s) {
        const int nb = b.bodies1 - b.bodies0, nm = b.manifolds1 - b.manifolds0,
                  nj = b.joints1 - b.joints0;
        s.solveGroup(nb ? &bodies[b.bodies0] : nullptr, nb, nm ? &manifolds[b.manifolds0] : nullptr,
                     nm, nj ? &joints[b.joints0] : nullptr, nj, *info, drawer, dispatcher);
    }
};

DynamicsWorld::DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                             btConstraintSolver* solver, btCollisionConfiguration* config)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config),
      collector_(std::make_unique<Collector>()) {}

DynamicsWorld::~DynamicsWorld() = default;

void DynamicsWorld::solveConstraints(btContactSolverInfo& info) {
    // As Bullet's own: the joints sorted by island with the same sort, so that each island's
    // joints come in the same order.
    m_sortedConstraints.resize(m_constraints.size());
    for (int i = 0; i < m_constraints.size(); ++i) m_sortedConstraints[i] = m_constraints[i];
    m_sortedConstraints.quickSort(OnIsland());

    Collector& c = *collector_;
    c.info = &info;
    c.solver = m_constraintSolver;
    c.drawer = getDebugDrawer();
    c.dispatcher = getDispatcher();
    c.sorted = m_sortedConstraints.size() ? &m_sortedConstraints[0] : nullptr;
    c.sortedCount = m_sortedConstraints.size();
    c.defer = threads > 1;
    c.Setup();
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
    m_islandManager->buildAndProcessIslands(getDispatcher(), this, &c);
    // What is left gathered is one more batch, as Bullet solves it (even an empty one).
    c.Close();
    lastIslands = c.islands;

    if (c.defer) {
        lastLargestBatchRows = 0;
        int rows = 0;
        for (const auto& b : c.batches) {
            lastLargestBatchRows = std::max(lastLargestBatchRows, b.rows());
            rows += b.rows();
        }
        // Waking the workers costs tens of µs on a busy machine: a small world, or one
        // island that holds nearly everything, is solved here in island order.
        if (rows < ParallelStep::minIslandRows || lastLargestBatchRows * 10 >= rows * 9) {
            for (const auto& b : c.batches) c.Solve(b, *m_constraintSolver);
        } else {
            c.Group();
            // The groups, biggest first, so that one large island does not start last.
            std::vector<std::pair<int, int>> groups;  // rows, group
            std::vector<int> members(c.batches.size());
            for (std::size_t i = 0; i < c.batches.size(); ++i) {
                const int g = c.batches[i].group;
                if (g == static_cast<int>(i)) groups.emplace_back(0, g);
                members[i] = g;
            }
            for (auto& [n, g] : groups)
                for (std::size_t i = 0; i < c.batches.size(); ++i)
                    if (members[i] == g) n += c.batches[i].rows();
            std::stable_sort(groups.begin(), groups.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            Workers& pool = Workers::Shared();
            const int lanes = std::min<int>(pool.threads(), static_cast<int>(groups.size()));
            while (static_cast<int>(laneSolvers_.size()) < lanes)
                laneSolvers_.push_back(std::make_unique<btSequentialImpulseConstraintSolver>());
            sideBySideBatches += c.batches.size();
            std::atomic<int> next{0};
            pool.For(lanes, [&](int lane) {
                btConstraintSolver& s = *laneSolvers_[static_cast<std::size_t>(lane)];
                for (int k; (k = next.fetch_add(1)) < static_cast<int>(groups.size());) {
                    const int g = groups[static_cast<std::size_t>(k)].second;
                    for (std::size_t i = static_cast<std::size_t>(g); i < c.batches.size(); ++i)
                        if (members[i] == g) c.Solve(c.batches[i], s);
                }
            });
        }
    }
    lastBatches = static_cast<int>(c.batches.size());
    m_constraintSolver->allSolved(info, getDebugDrawer());
}

}  // namespace engine::phys
