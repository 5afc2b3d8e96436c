// A fresh start of the physics leaves no mark of what the world held before: figures that
// come after one play bit for bit as in a world that never held anything else, though
// figures fell, touched and were destroyed there before, and a static collider left the
// world and came back (which moves it in Bullet's lists). Without the fresh start the same
// history gives another fight, which is what the fixture is built to show.
#include <cstring>
#include <vector>

#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

struct Pose {
    Vec3 p;
    Quat q;
};

std::vector<Pose> Fight(bool history, bool afresh) {
    World world{WorldOptions{kContent, 1}};
    Entity* ground = world.CreateEntity("Ground");
    ground->transform().setPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {200, 1, 200};
    std::vector<Entity*> rocks;
    for (int i = 0; i < 3; ++i) {
        Entity* rock = world.CreateEntity("Rock");
        rock->transform().setPosition({-1.5f + 1.5f * static_cast<float>(i), 0.3f, 1.2f});
        rock->AddComponent<BoxCollider>()->size = {0.8f, 0.6f, 0.8f};
        rocks.push_back(rock);
    }
    const Template* t = world.content()->FindTemplate("ragdoll");
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    auto frames = [&world](int n) {
        for (int i = 0; i < n; ++i) world.RunFrame(0.02f);
    };
    frames(3);
    if (history) {
        std::vector<Entity*> before;
        for (int k = 0; k < 8; ++k)
            before.push_back(world.Instantiate(
                *t, {-2.0f + 0.5f * static_cast<float>(k), 0.8f * static_cast<float>(k % 3), 0.8f},
                Quat::AngleAxis(35.0f * static_cast<float>(k), Vec3::up())));
        frames(40);
        rocks[0]->SetActive(false);
        frames(2);
        rocks[0]->SetActive(true);
        for (Entity* f : before) world.Destroy(f);
        frames(1);
    }
    if (afresh) Physics::StartAfresh();
    std::vector<Entity*> figures;
    // Stacked askew over the rocks: they fall onto them and onto each other.
    for (int k = 0; k < 4; ++k)
        figures.push_back(world.Instantiate(
            *t, {-0.9f + 0.4f * static_cast<float>(k), 0.9f * static_cast<float>(k), 1.0f},
            Quat::AngleAxis(25.0f * static_cast<float>(k), Vec3::up()) *
                Quat::AngleAxis(20.0f, Vec3::right())));
    frames(150);
    std::vector<Pose> out;
    for (Entity* f : figures)
        for (auto* b : f->GetComponentsInChildren<Rigidbody>())
            out.push_back({b->entity().transform().position(), b->entity().transform().rotation()});
    return out;
}

bool Same(const std::vector<Pose>& a, const std::vector<Pose>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i].p, &b[i].p, sizeof a[i].p) != 0 ||
            std::memcmp(&a[i].q, &b[i].q, sizeof a[i].q) != 0)
            return false;
    return true;
}

TEST(PhysicsFreshStart, AWorldWithAHistoryPlaysAsANewOne) {
    const std::vector<Pose> fresh = Fight(false, true);
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(Same(Fight(true, true), fresh));
    // The history does show where nothing starts afresh (and so the figures do fight):
    // the check above is not idle.
    EXPECT_FALSE(Same(Fight(true, false), fresh));
}

}  // namespace
}  // namespace physics_test
