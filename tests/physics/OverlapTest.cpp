// Sphere overlaps are exact for every collider shape: a shape a centimetre inside the sphere is
// found, one a centimetre outside it is not, whether static, a trigger or a part of a body.
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

class OverlapTest : public PhysicsFixture {};

TEST_F(OverlapTest, ASphereFindsExactlyTheShapesItReaches) {
    // Each shape is placed so that its nearest point lies `gap` metres beyond a sphere of
    // the given radius at the origin (negative: inside it). A blast is a few metres across.
    struct Case {
        float radius;
        float gap;
        bool found;
    };
    const Case cases[] = {{1, -0.01f, true},
                          {1, 0.01f, false},
                          {3.5f, -0.01f, true},
                          {3.5f, 0.01f, false},
                          {3.5f, 0.3f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " gap " << c.gap);
        World fresh{WorldOptions{kContent, 1}};
        const float d = c.radius + c.gap;
        std::vector<Entity*> shapes;

        // A static box face on, 1 m deep.
        Entity* box = fresh.CreateEntity("Box");
        box->transform().setPosition({d + 0.5f, 0, 0});
        box->AddComponent<BoxCollider>()->size = {1, 1, 1};
        shapes.push_back(box);
        // A box turned 45° so that its edge points at the centre.
        Entity* edge = fresh.CreateEntity("Edge");
        edge->transform().setPosition({0, 0, -(d + 0.5f * std::sqrt(2.0f))});
        edge->transform().setRotation(Quat::Euler(0, 45, 0));
        edge->AddComponent<BoxCollider>()->size = {1, 1, 1};
        shapes.push_back(edge);
        // A trigger sphere.
        Entity* ball = fresh.CreateEntity("Ball");
        ball->transform().setPosition({-(d + 0.3f), 0, 0});
        auto* sphere = ball->AddComponent<SphereCollider>();
        sphere->radius = 0.3f;
        sphere->isTrigger = true;
        shapes.push_back(ball);
        // A lying capsule on a body, its side towards the centre, scaled by its entity.
        Entity* log = fresh.CreateEntity("Log");
        log->transform().setPosition({0, 0, d + 0.4f});
        log->transform().setLocalScale({2, 2, 2});
        auto* body = log->AddComponent<Rigidbody>();
        body->useGravity = false;
        auto* capsule = log->AddComponent<CapsuleCollider>();
        capsule->radius = 0.2f;
        capsule->height = 1.5f;
        capsule->direction = 0;
        shapes.push_back(log);
        // The second part of a compound body: a box on a child, off the body's centre.
        Entity* cart = fresh.CreateEntity("Cart");
        cart->transform().setPosition({0, d + 2, 0});
        cart->AddComponent<Rigidbody>()->useGravity = false;
        cart->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
        Entity* low = fresh.CreateEntity("Low", &cart->transform());
        low->transform().setLocalPosition({0, -1.75f, 0});
        low->AddComponent<BoxCollider>()->size = {0.5f, 0.5f, 0.5f};
        shapes.push_back(low);

        const std::vector<Collider*> hits = Physics::OverlapSphere({0, 0, 0}, c.radius);
        for (Entity* e : shapes) {
            bool hit = false;
            for (Collider* col : hits) hit |= &col->entity() == e;
            EXPECT_EQ(hit, c.found) << e->name;
        }
        // The cart's upper part is far beyond the sphere either way.
        for (Collider* col : hits) EXPECT_NE(&col->entity(), cart);
    }
}

TEST_F(OverlapTest, ABlastBesideARagdollReachesNoneOfItsParts) {
    // Every part of the figure is at least half a metre beyond the sphere.
    Ground();
    Entity* figure = Ragdoll({4.5f, 0, 0});
    ASSERT_TRUE(figure);
    Step(5);
    for (Collider* c : Physics::OverlapSphere({0, 1, 0}, 3.5f))
        EXPECT_EQ(c->entity().name, "Ground");
    // Moved next to it, it is reached.
    bool reached = false;
    for (Collider* c : Physics::OverlapSphere({3.9f, 1, 0}, 0.5f))
        reached |= c->entity().name != "Ground";
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace physics_test
