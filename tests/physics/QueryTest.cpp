// Queries: ray casts with layer masks and without a distance limit, sphere overlaps that name
// each collider once, layer pairs that never collide.
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

class QueryTest : public PhysicsFixture {};

TEST_F(QueryTest, RaycastTakesTheNearestHitOnTheMaskedLayers) {
    Ground();
    // Mass 0 gives a box no Rigidbody, so Near and Far are static. Along the ray their front faces
    // lie at z 4.5 and 8.5, and Body's at 11.5. The ray runs level at y 0.5, half a metre above
    // the ground, so the ground is never a candidate. No frame runs in this test: the queries must
    // see colliders as soon as they are placed.
    Entity* near = Box("Near", {0, 0.5f, 5}, {1, 1, 1}, 0);
    near->layer = 3;
    Entity* far = Box("Far", {0, 0.5f, 9}, {1, 1, 1}, 0);
    far->layer = 5;
    Entity* body = Box("Body", {0, 0.5f, 12}, {1, 1, 1}, 2);
    body->layer = 5;
    RaycastHit hit;
    const Vec3 from{0, 0.5f, 0};
    ASSERT_TRUE(Physics::Raycast(from, {0, 0, 1}, &hit));
    EXPECT_EQ(hit.entity, near);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-4f);
    EXPECT_EQ(hit.rigidbody, nullptr);
    // The mask has only bit 5 set, so Near on layer 3 is passed over although it is closer. The
    // direction has length 2, as callers need not normalise it.
    ASSERT_TRUE(Physics::Raycast(from, {0, 0, 2}, &hit, kInf, 1 << 5));
    EXPECT_EQ(hit.entity, far);
    // Far's face is 8.5 m away, half a metre beyond the 8 m limit.
    EXPECT_FALSE(Physics::Raycast(from, {0, 0, 1}, &hit, 8, 1 << 5)) << "too short";
    // With Far's collider disabled, the same ray goes on to Body, the one target here that has a
    // Rigidbody to report.
    far->GetComponent<BoxCollider>()->setEnabled(false);
    ASSERT_TRUE(Physics::Raycast(from, {0, 0, 1}, &hit, kInf, 1 << 5));
    EXPECT_EQ(hit.entity, body);
    EXPECT_EQ(hit.rigidbody, body->GetComponent<Rigidbody>());
    EXPECT_FALSE(Physics::Raycast(from, {0, 0, 1}, &hit, kInf, 1 << 7));
    EXPECT_FALSE(Physics::Raycast(from, {0, 0, 0}, &hit)) << "no direction";
}

TEST_F(QueryTest, EndlessRayReachesTheGroundFromAfar) {
    // Placement: from a camera high above, straight at the ground, no limit given.
    Ground();
    RaycastHit hit;
    const Vec3 camera{300, 2000, -4000};
    const Vec3 spot{10, 0, 20};
    // The direction is the whole offset, about 4.5 km long, yet the distance must come back in
    // metres and not as a fraction of it. The spot is well within the ground box, which reaches
    // 100 m each way.
    ASSERT_TRUE(Physics::Raycast(camera, spot - camera, &hit, kInf, 1 << 0));
    EXPECT_NEAR(hit.point.y, 0, 0.01f);
    EXPECT_NEAR(hit.point.z, spot.z, 0.05f);
    EXPECT_NEAR(hit.distance, Vec3::Distance(camera, spot), 0.05f);
    EXPECT_NEAR(hit.point.x, spot.x, 0.05f);
}

TEST_F(QueryTest, TriggersAreSeenUnlessSwitchedOff) {
    Entity* t = Box("Zone", {0, 0, 5}, {2, 2, 2}, 0);
    t->GetComponent<BoxCollider>()->isTrigger = true;
    Box("Wall", {0, 0, 10}, {2, 2, 2}, 0);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit));
    EXPECT_EQ(hit.entity, t);
    Physics::setQueriesHitTriggers(false);
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, &hit));
    EXPECT_EQ(hit.entity->name, "Wall");
    // The sphere sits at the zone's centre and ends 3.5 m short of the wall, so the trigger alone
    // decides the count.
    EXPECT_EQ(Physics::OverlapSphere({0, 0, 5}, 0.5f).size(), 0u);
    Physics::setQueriesHitTriggers(true);
    EXPECT_EQ(Physics::OverlapSphere({0, 0, 5}, 0.5f).size(), 1u);
}

TEST_F(QueryTest, OverlapSphereNamesEachColliderOnceInCreationOrder) {
    Entity* ground = Ground();
    // A body of three colliders: two inside the sphere, one outside.
    Entity* body = world.CreateEntity("Body");
    body->transform().setPosition({0, 1, 0});
    // Without gravity the body stays at the sphere's height through the step below.
    body->AddComponent<Rigidbody>()->useGravity = false;
    auto* own = body->AddComponent<SphereCollider>();
    own->radius = 0.3f;
    Entity* arm = world.CreateEntity("Arm", &body->transform());
    arm->transform().setLocalPosition({0.8f, 0, 0});
    auto* armBox = arm->AddComponent<BoxCollider>();
    armBox->size = {0.4f, 0.4f, 0.4f};
    Entity* tail = world.CreateEntity("Tail", &body->transform());
    tail->transform().setLocalPosition({5, 0, 0});
    tail->AddComponent<BoxCollider>();
    Entity* other = Box("Other", {-1.2f, 1, 0}, {0.5f, 0.5f, 0.5f}, 1);
    other->GetComponent<Rigidbody>()->useGravity = false;
    other->layer = 4;
    Step();
    const std::vector<Collider*> all = Physics::OverlapSphere({0, 1, 0}, 1.1f);
    const std::vector<Collider*> expected{ground->GetComponent<BoxCollider>(), own, armBox,
                                          other->GetComponent<BoxCollider>()};
    // Comparing whole vectors checks order and duplicates too. The sphere of 1.1 m reaches the
    // ground 1 m below, the arm from x 0.6 and Other's face at x -0.95, but not the tail around x
    // 5.
    EXPECT_EQ(all, expected);
    const std::vector<Collider*> layer4 = Physics::OverlapSphere({0, 1, 0}, 1.1f, 1 << 4);
    EXPECT_EQ(layer4, std::vector<Collider*>{other->GetComponent<BoxCollider>()});
    // Touching means touching: a sphere a centimetre above the ground misses it.
    EXPECT_EQ(Physics::OverlapSphere({3, 0.41f, 0}, 0.4f).size(), 0u);
    EXPECT_EQ(Physics::OverlapSphere({3, 0.39f, 0}, 0.4f).size(), 1u);
}

TEST_F(QueryTest, IgnoredLayerPairsPassThroughEachOther) {
    Ground();
    Box("Low", {0, 0.5f, 0}, {1, 1, 1}, 0)->layer = 8;
    Box("Step", {3, 0.5f, 0}, {1, 1, 1}, 0)->layer = 8;
    Entity* high = Box("High", {0, 2, 0}, {1, 1, 1}, 1);
    high->layer = 9;
    Physics::IgnoreLayerCollision(8, 9);
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(9, 8));
    EXPECT_FALSE(Physics::GetIgnoreLayerCollision(8, 8));
    Step(100);
    // Resting on the ground puts the centre at 0.5; had Low stopped it, it would be at 1.5.
    EXPECT_NEAR(high->transform().position().y, 0.5f, 0.02f) << "fell through onto the ground";
    // High is inside Low by now, so the restored pair is tried with a new box over Step, 3 m to
    // the side.
    Physics::IgnoreLayerCollision(8, 9, false);
    Entity* top = Box("Top", {3, 3, 0}, {1, 1, 1}, 1);
    top->layer = 9;
    Step(100);
    EXPECT_NEAR(top->transform().position().y, 1.5f, 0.02f) << "lands on Step";
}

}  // namespace
}  // namespace physics_test
