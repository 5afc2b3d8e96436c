// The step on several threads gives the world it gives on one, bit for bit: ragdolls in
// groups far apart (islands of their own, solved side by side) and one group pushed by a
// kinematic box (a body that several islands can share, solved on the calling thread).
#include <cstring>
#include <vector>

#include "engine/core/Workers.h"
#include "engine/physics/PhysicsWorld.h"
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

struct Pose {
    Vec3 p;
    Quat q;
};

// Every body's placement after `steps` steps of the same scene on `threads` threads.
std::vector<Pose> Simulate(int threads, int steps, std::size_t* sideBySide) {
    Workers::SetThreads(threads);
    World world{WorldOptions{kContent, 1}};
    Entity* ground = world.CreateEntity("Ground");
    ground->transform().setPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {200, 1, 200};
    const Template* t = world.content()->FindTemplate("ragdoll");
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    std::vector<Entity*> figures;
    // Groups of one to four figures leaning into each other, 6 m apart.
    for (int g = 0; g < 8; ++g)
        for (int k = 0; k <= g % 4; ++k)
            figures.push_back(
                world.Instantiate(*t,
                                  {-24.0f + 6.0f * static_cast<float>(g),
                                   0.1f * static_cast<float>(k), 0.35f * static_cast<float>(k)},
                                  Quat::AngleAxis(20.0f * static_cast<float>(k), Vec3::up())));
    Entity* pusher = world.CreateEntity("Pusher");
    pusher->transform().setPosition({-24, 1, -3});
    auto* rb = pusher->AddComponent<Rigidbody>();
    rb->isKinematic = true;
    pusher->AddComponent<BoxCollider>()->size = {1, 2, 1};
    for (int i = 0; i < steps; ++i) {
        rb->MovePosition({-24, 1, -3 + 0.04f * static_cast<float>(i)});
        world.RunFrame(0.02f);
    }
    *sideBySide = PhysicsSystem::Of(world)->islandWorld().sideBySideBatches;
    std::vector<Pose> out;
    for (Entity* f : figures)
        for (auto* b : f->GetComponentsInChildren<Rigidbody>())
            out.push_back({b->entity().transform().position(), b->entity().transform().rotation()});
    Workers::SetThreads(0);
    return out;
}

bool Same(const Pose& a, const Pose& b) {
    return std::memcmp(&a.p, &b.p, sizeof a.p) == 0 && std::memcmp(&a.q, &b.q, sizeof a.q) == 0;
}

TEST(PhysicsThreads, EveryThreadCountGivesTheSameWorld) {
    // Small as it is, the world goes through the workers.
    const int rows = ParallelStep::minIslandRows, block = ParallelStep::jointsPerBlock;
    ParallelStep::minIslandRows = 0;
    ParallelStep::jointsPerBlock = 16;
    constexpr int kSteps = 120;
    std::size_t serial = 0;
    const std::vector<Pose> one = Simulate(1, kSteps, &serial);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(serial, 0u) << "one thread solved batches side by side";
    // The figures did move: a still world would agree with anything.
    EXPECT_GT((one.front().p - one.back().p).magnitude(), 1.0f);
    for (int threads : {2, 4, 8}) {
        std::size_t sideBySide = 0;
        const std::vector<Pose> many = Simulate(threads, kSteps, &sideBySide);
        ASSERT_EQ(many.size(), one.size()) << threads << " threads";
#ifndef __EMSCRIPTEN__
        EXPECT_GT(sideBySide, 0u) << threads << " threads never solved islands side by side";
#endif
        std::size_t differ = 0;
        for (std::size_t i = 0; i < one.size(); ++i) differ += Same(one[i], many[i]) ? 0 : 1;
        EXPECT_EQ(differ, 0u) << "of " << one.size() << " bodies on " << threads << " threads";
    }
    ParallelStep::minIslandRows = rows;
    ParallelStep::jointsPerBlock = block;
}

}  // namespace
}  // namespace physics_test
