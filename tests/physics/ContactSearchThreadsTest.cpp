// The contacts' search on the worker pool leaves the world the serial search leaves, bit for
// bit: the dispatcher's manifold list (its order, each manifold's index, every point), the
// trigger pairs and every body, after every step, on 1, 2, 4 and 8 threads and with the
// parallel pass turned off. The scene makes and drops manifolds all the time: a crowd of
// ragdolls falling into a heap, bodies of several solids (with and without Bullet's tree of
// children) tumbling through it, a volume the heap falls into, a trigger riding on a body and
// a kinematic body ploughing through.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Workers.h"
#include "engine/physics/PhysicsWorld.h"
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void Add(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
};

// A collision object by what it stands for, the same in every run.
std::uint32_t IdOf(const btCollisionObject* o) {
    const auto* tag = static_cast<const phys::Tag*>(o->getUserPointer());
    if (!tag) return 0;
    return tag->collider ? 2 * tag->collider->id + 1 : 2 * tag->body->id;
}

struct Trace {
    std::vector<std::uint64_t> manifolds;  // the list's digest after each step
    std::vector<std::uint64_t> triggers;   // the trigger pairs' digest after each step
    std::vector<std::uint64_t> bodies;     // every body's digest after each step
    std::vector<int> manifoldCounts;
    std::size_t parallelPasses = 0;
    std::size_t mostTriggerPairs = 0;
};

void AddShape(Entity& e, int kind, float s) {
    switch (kind % 3) {
        case 0:
            e.AddComponent<BoxCollider>()->size = {s, 0.6f * s, 0.8f * s};
            break;
        case 1:
            e.AddComponent<SphereCollider>()->radius = 0.5f * s;
            break;
        default: {
            auto* c = e.AddComponent<CapsuleCollider>();
            c->radius = 0.25f * s;
            c->height = 1.2f * s;
            c->direction = kind % 2;
            break;
        }
    }
}

// A body of `solids` colliders on child entities, thrown into the heap.
Entity* Lump(World& w, Vec3 at, int solids, Vec3 velocity) {
    Entity* e = w.CreateEntity("Lump");
    e->transform().setPosition(at);
    e->transform().setRotation(Quat::Euler(10.0f * static_cast<float>(solids), 30, 0));
    auto* rb = e->AddComponent<Rigidbody>();
    rb->mass = 4;
    for (int i = 0; i < solids; ++i) {
        Entity* part = w.CreateEntity("Part", &e->transform());
        const float a = 6.2832f * static_cast<float>(i) / static_cast<float>(solids);
        part->transform().setLocalPosition(
            {0.45f * std::cos(a), 0.1f * static_cast<float>(i % 2), 0.45f * std::sin(a)});
        AddShape(*part, i, 0.35f + 0.05f * static_cast<float>(i % 3));
    }
    rb->setVelocity(velocity);
    return e;
}

Trace Simulate(int threads, bool parallel, int steps) {
    Workers::SetThreads(threads);
    World world{WorldOptions{kContent, 1}};
    PhysicsSystem& sys = *PhysicsSystem::Of(world);
    auto& dispatcher = static_cast<phys::Dispatcher&>(*sys.dynamics().getDispatcher());
    dispatcher.parallel = parallel;

    Entity* ground = world.CreateEntity("Ground");
    ground->transform().setPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {200, 1, 200};
    Entity* pool = world.CreateEntity("Pool");
    pool->transform().setPosition({0, 0.5f, 0});
    auto* volume = pool->AddComponent<BoxCollider>();
    volume->size = {5, 1, 5};
    volume->isTrigger = true;

    const Template* t = world.content()->FindTemplate("ragdoll");
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    // Two rings of figures leaning in over each other.
    for (int i = 0; i < 12; ++i) {
        const float a = 6.2832f * static_cast<float>(i) / 12.0f;
        const float r = i % 2 ? 1.6f : 0.9f;
        world.Instantiate(*t, {r * std::cos(a), 0.3f * static_cast<float>(i % 3), r * std::sin(a)},
                          Quat::AngleAxis(30.0f * static_cast<float>(i), Vec3::up()));
    }
    for (int i = 0; i < 6; ++i) {
        const float a = 1.047f * static_cast<float>(i);
        Entity* lump = Lump(
            world, {2.5f * std::cos(a), 3.0f + 0.7f * static_cast<float>(i), 2.5f * std::sin(a)},
            i % 2 ? 6 : 3, {-1.5f * std::cos(a), 0, -1.5f * std::sin(a)});
        if (i == 0) {
            // A trigger riding on a body.
            Entity* halo = world.CreateEntity("Halo", &lump->transform());
            auto* ball = halo->AddComponent<SphereCollider>();
            ball->radius = 1.2f;
            ball->isTrigger = true;
        }
    }
    Entity* plough = world.CreateEntity("Plough");
    plough->transform().setPosition({-6, 0.8f, 0.3f});
    auto* rb = plough->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    plough->AddComponent<BoxCollider>()->size = {0.6f, 1.6f, 3};

    Trace out;
    for (int s = 0; s < steps; ++s) {
        rb->MovePosition({-6 + 0.06f * static_cast<float>(s), 0.8f, 0.3f});
        world.RunFrame(0.02f);
        Digest m;
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            const btPersistentManifold* pm = dispatcher.getManifoldByIndexInternal(i);
            m.Add(IdOf(pm->getBody0()));
            m.Add(IdOf(pm->getBody1()));
            m.Add(pm->m_index1a == i);
            const int points = pm->getNumContacts();
            m.Add(points);
            for (int k = 0; k < points; ++k) {
                const btManifoldPoint& p = pm->getContactPoint(k);
                m.Add(p.m_localPointA);
                m.Add(p.m_localPointB);
                m.Add(p.m_positionWorldOnA);
                m.Add(p.m_positionWorldOnB);
                m.Add(p.m_normalWorldOnB);
                m.Add(p.m_distance1);
                m.Add(p.m_appliedImpulse);
                m.Add(p.m_lifeTime);
                m.Add(p.m_index0);
                m.Add(p.m_index1);
            }
        }
        out.manifolds.push_back(m.h);
        out.manifoldCounts.push_back(n);
        Digest tr;
        for (const phys::TriggerPair* p : sys.triggerPairs()) {
            tr.Add(IdOf(p->trigger()));
            tr.Add(IdOf(p->other()));
            for (int k = 0; k < p->parts(); ++k) tr.Add(p->Touching(k));
        }
        out.triggers.push_back(tr.h);
        out.mostTriggerPairs = std::max(out.mostTriggerPairs, sys.triggerPairs().size());
        Digest b;
        const btCollisionObjectArray& objects = sys.dynamics().getCollisionObjectArray();
        for (int i = 0; i < objects.size(); ++i) {
            const btRigidBody* body = btRigidBody::upcast(objects[i]);
            if (!body) continue;
            b.Add(body->getWorldTransform());
            b.Add(body->getLinearVelocity());
            b.Add(body->getAngularVelocity());
            b.Add(body->getActivationState());
        }
        out.bodies.push_back(b.h);
    }
    out.parallelPasses = dispatcher.parallelPasses;
    Workers::SetThreads(0);
    return out;
}

int FirstDifference(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i);
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

TEST(ContactSearchThreads, EveryThreadCountLeavesTheWorldOfTheSerialSearch) {
    // Every step through the workers, in chunks small enough that a compound pair's child
    // pairs, the trigger pairs and the heap's pairs fall into many chunks.
    const int minPairs = ParallelStep::minPairs, perChunk = ParallelStep::pairsPerChunk;
    ParallelStep::minPairs = 1;
    ParallelStep::pairsPerChunk = 3;
    constexpr int kSteps = 150;
    const Trace serial = Simulate(8, false, kSteps);
    ASSERT_EQ(serial.manifolds.size(), static_cast<std::size_t>(kSteps));
    EXPECT_EQ(serial.parallelPasses, 0u);
    // The heap did form and keep changing: manifolds came and went.
    int most = 0, changes = 0;
    for (int i = 1; i < kSteps; ++i) {
        most = std::max(most, serial.manifoldCounts[static_cast<std::size_t>(i)]);
        changes += serial.manifoldCounts[static_cast<std::size_t>(i)] !=
                   serial.manifoldCounts[static_cast<std::size_t>(i - 1)];
    }
    EXPECT_GT(most, 60);
    EXPECT_GT(changes, 40);
    EXPECT_GT(serial.mostTriggerPairs, 10u);

    for (int threads : {1, 2, 4, 8}) {
        const Trace run = Simulate(threads, true, kSteps);
#ifndef __EMSCRIPTEN__
        EXPECT_EQ(run.parallelPasses, threads > 1 ? static_cast<std::size_t>(kSteps) : 0u)
            << threads << " threads";
#endif
        EXPECT_EQ(FirstDifference(serial.manifolds, run.manifolds), -1)
            << "first step whose manifold list differs, " << threads << " threads";
        EXPECT_EQ(FirstDifference(serial.triggers, run.triggers), -1)
            << "first step whose trigger pairs differ, " << threads << " threads";
        EXPECT_EQ(FirstDifference(serial.bodies, run.bodies), -1)
            << "first step whose bodies differ, " << threads << " threads";
    }
    ParallelStep::minPairs = minPairs;
    ParallelStep::pairsPerChunk = perChunk;
}

}  // namespace
}  // namespace physics_test
