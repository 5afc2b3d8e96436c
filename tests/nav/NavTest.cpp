// Navigation over scenes built in code: baking, path shapes, snapping, obstacles, bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/World.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/nav/NavSystem.h"
#include "engine/physics/Physics.h"

namespace {

using engine::BoxCollider;
using engine::CapsuleCollider;
using engine::Entity;
using engine::NavMeshAgent;
using engine::NavMeshObstacle;
using engine::NavMeshObstacleShape;
using engine::NavMeshPath;
using engine::NavMeshPathStatus;
using engine::NavMeshSurface;
using engine::Quat;
using engine::Rigidbody;
using engine::SphereCollider;
using engine::Vec3;

// Bakes surfaces over floors, walls and obstacles made in code and judges the result through path
// queries. The fixture's tests share one world, one surface and one agent: they add geometry,
// bake, then move the agent and ask for a path. The answer is read by its shape: two corners are a
// straight leg, more are a detour, none is a refusal. Colliders count only from a bake on, so they
// must stand before it, while obstacles show in the next query and may come and go afterwards. The
// last test compares whole sets of paths within a world and between two worlds.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Leaves out y, because snapping moves an end up or down onto the mesh and that must not count as
// an error in plan.
float Flat(Vec3 a, Vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Whether the segment ab crosses the rectangle [x0, x1] x [z0, z1] seen from above.
bool CrossesRect(Vec3 a, Vec3 b, float x0, float x1, float z0, float z1) {
    // The part of the segment still inside the rectangle, as fractions of ab; each axis narrows
    // it. From (-10, 0) to (10, 0) against x in [-0.5, 0.5], the x axis leaves 9.5 / 20 = 0.475 to
    // 10.5 / 20 = 0.525. The z axis then takes nothing away, so the segment crosses.
    float t0 = 0, t1 = 1;
    const float d[2] = {b.x - a.x, b.z - a.z}, p[2] = {a.x, a.z};
    const float lo[2] = {x0, z0}, hi[2] = {x1, z1};
    for (int k = 0; k < 2; ++k) {
        // Running parallel to this pair of sides, the segment is between them all the way or not
        // at all, and the division below would have a divisor near zero.
        if (std::fabs(d[k]) < 1e-9f) {
            if (p[k] < lo[k] || p[k] > hi[k]) return false;
            continue;
        }
        float ta = (lo[k] - p[k]) / d[k], tb = (hi[k] - p[k]) / d[k];
        // A segment running towards lower coordinates meets the high side first.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // Only an empty range is a miss: touching an edge or a corner leaves t0 == t1 and counts
        // as crossing.
        if (t0 > t1) return false;
    }
    return true;
}

bool PathCrossesRect(const NavMeshPath& p, float x0, float x1, float z0, float z1) {
    const auto& c = p.corners();
    // A path with no corners or a single one has no legs and so crosses nothing. Callers therefore
    // check the status or the number of corners as well, or a failed query would pass for a clean
    // detour.
    for (std::size_t i = 1; i < c.size(); ++i)
        if (CrossesRect(c[i - 1], c[i], x0, x1, z0, z1)) return true;
    return false;
}

// The farthest any corner lies from the line through a and b, seen from above.
float Deviation(const NavMeshPath& p, Vec3 a, Vec3 b) {
    // The cross product with the line's direction, divided by its length, is the distance from the
    // line. For the line from (-10, 0) to (10, 0) a corner at x = 0, z = 10.6 gives 10.6 * 20 / 20
    // = 10.6. The two points must differ in plan, or len is zero.
    const float dx = b.x - a.x, dz = b.z - a.z, len = std::hypot(dx, dz);
    float worst = 0;
    for (Vec3 c : p.corners())
        worst = std::max(worst, std::fabs((c.x - a.x) * dz - (c.z - a.z) * dx) / len);
    return worst;
}

// A 60 x 60 floor whose top is at y = 0, a surface and one agent; everything else per test.
class NavTest : public ::testing::Test {
protected:
    engine::World world;
    // Both pointers are borrowed: the components belong to entities of the world and are gone once
    // those are destroyed.
    NavMeshSurface* surface = nullptr;
    NavMeshAgent* agent = nullptr;

    // Nothing is baked here, so a test can still add walls or change settings first. The floor's
    // centre is at -0.5 and it is 1 m thick, which puts its top at 0.
    NavTest() {
        Box("Ground", {0, -0.5f, 0}, {60, 1, 60});
        surface = world.CreateEntity("Nav")->AddComponent<NavMeshSurface>();
        Entity* a = world.CreateEntity("Runner");
        agent = a->AddComponent<NavMeshAgent>();
    }

    // Components are added while the entity is inactive, so that they wake with their values.
    Entity* Inactive(const char* name, Vec3 pos) {
        // The entity is handed back still inactive, and whoever asked for it has to switch it on
        // after adding the components.
        Entity* e = world.CreateEntity(name);
        e->SetActive(false);
        e->transform().setPosition(pos);
        return e;
    }
    Entity* Box(const char* name, Vec3 pos, Vec3 size, int layer = 0) {
        Entity* e = Inactive(name, pos);
        e->layer = layer;
        e->AddComponent<BoxCollider>()->size = size;
        e->SetActive(true);
        return e;
    }
    // A wall across the line from (-10, 0, 0) to (10, 0, 0).
    Entity* Wall() { return Box("Wall", {0, 1.5f, 0}, {1, 3, 20}); }

    // Unlike Box(), this leaves the entity inactive, so that each test chooses the moment the
    // carve begins.
    NavMeshObstacle* Obstacle(Vec3 pos, NavMeshObstacleShape shape, Vec3 size, float radius,
                              float height) {
        Entity* e = Inactive("Corpse", pos);
        auto* o = e->AddComponent<NavMeshObstacle>();
        o->shape = shape;
        o->size = size;
        o->radius = radius;
        o->height = height;
        return o;
    }

    // A query starts from where the agent stands, so the agent is moved first and stays there
    // afterwards. The return value is dropped: a failed query shows as an Invalid status and no
    // corners.
    NavMeshPath Path(Vec3 from, Vec3 to) {
        agent->transform().setPosition(from);
        NavMeshPath p;
        agent->CalculatePath(to, &p);
        return p;
    }
};

// Both points float 1 m above the floor and lie on z = 0, the line that walls and obstacles at the
// origin block.
const Vec3 kWest{-10, 1, 0}, kEast{10, 1, 0};

TEST_F(NavTest, OpenFloorPathIsOneStraightLegBetweenSnappedEnds) {
    ASSERT_TRUE(surface->Bake());
    const Vec3 from{-10, 1, -5}, to{12, 1.2f, 7};
    NavMeshPath p = Path(from, to);
    ASSERT_EQ(p.status(), NavMeshPathStatus::Complete);
    ASSERT_EQ(p.corners().size(), 2u);
    EXPECT_LT(Flat(p.corners()[0], from), 0.01f);
    EXPECT_LT(Flat(p.corners()[1], to), 0.01f);
    // The targets were 1 m and 1.2 m up; a quarter of a metre is left for the mesh's own height
    // error.
    for (Vec3 c : p.corners()) EXPECT_NEAR(c.y, 0, 0.25f) << "ends snap down onto the floor";
}

TEST_F(NavTest, PathBendsAroundAWallWithoutCrossingIt) {
    Wall();
    ASSERT_TRUE(surface->Bake());
    NavMeshPath p = Path(kWest, kEast);
    ASSERT_EQ(p.status(), NavMeshPathStatus::Complete);
    ASSERT_GT(p.corners().size(), 2u);
    // The wall's footprint: 1 m thick about x = 0 and 20 m long about z = 0.
    EXPECT_FALSE(PathCrossesRect(p, -0.5f, 0.5f, -10, 10));
    // The wall ends at z = -10 and z = 10 and the direct line runs along z = 0, so a way round
    // either end has a corner more than 10 m off that line.
    EXPECT_GT(Deviation(p, kWest, kEast), 10) << "it goes round an end of the wall";
    EXPECT_LT(Flat(p.corners().back(), kEast), 0.01f);
}

// Which colliders a bake takes: only static, solid, active ones on the surface's layers.
TEST_F(NavTest, BakeTakesOnlyStaticSolidActiveCollidersOnItsLayers) {
    // The enumerator Inactive hides the fixture's method of the same name in this test, which is
    // why the method is called through this-> below.
    enum Kind {
        Static,
        Sphere,
        Capsule,
        Dynamic,
        Kinematic,
        ChildOfBody,
        DisabledBody,
        Trigger,
        Disabled,
        Inactive,
        OtherLayer
    };
    struct Case {
        const char* name;
        Kind kind;
        bool blocks;
    };
    const Case cases[] = {
        {"static box", Static, true},
        {"static sphere", Sphere, true},
        {"static capsule", Capsule, true},
        {"dynamic body", Dynamic, false},
        {"kinematic body", Kinematic, false},
        {"child of a body", ChildOfBody, false},
        {"disabled body: static", DisabledBody, true},
        {"trigger", Trigger, false},
        {"disabled collider", Disabled, false},
        {"inactive entity", Inactive, false},
        {"layer not in the mask", OtherLayer, false},
    };
    constexpr int kSkipped = 8;
    // Clears bit 8 alone, so layer 0, where the other blockers and the ground are, stays in the
    // mask.
    surface->layerMask = ~(1 << kSkipped);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = this->Inactive("Blocker", {0, 1.5f, 0});
        switch (c.kind) {
            case Sphere:
                // Centred 1.5 m up, the sphere still cuts the floor in a circle of radius sqrt(36
                // - 2.25) = 5.8 m, wide enough to lie across the line.
                e->AddComponent<SphereCollider>()->radius = 6;
                break;
            case Capsule: {
                auto* k = e->AddComponent<CapsuleCollider>();
                k->radius = 0.5f;
                k->height = 20;
                k->direction = 2;
                break;
            }
            case ChildOfBody: {
                // The collider sits on a child without a body of its own. It belongs to the body
                // above it and moves with that, so it must not be baked as static.
                e->AddComponent<Rigidbody>();
                Entity* child = world.CreateEntity("Part", &e->transform());
                child->AddComponent<BoxCollider>()->size = {1, 3, 20};
                break;
            }
            default:
                e->AddComponent<BoxCollider>()->size = {1, 3, 20};
        }
        if (c.kind == Dynamic) e->AddComponent<Rigidbody>();
        if (c.kind == Kinematic) e->AddComponent<Rigidbody>()->isKinematic = true;
        // A disabled body does not drive its collider, which therefore counts as static and
        // blocks.
        if (c.kind == DisabledBody) e->AddComponent<Rigidbody>()->setEnabled(false);
        if (c.kind == Trigger) e->GetComponent<BoxCollider>()->isTrigger = true;
        if (c.kind == Disabled) e->GetComponent<BoxCollider>()->setEnabled(false);
        if (c.kind == OtherLayer) e->layer = kSkipped;
        // Activation comes last, once body, trigger flag and layer are set; the inactive case is
        // the one that skips it.
        if (c.kind != Inactive) e->SetActive(true);

        ASSERT_TRUE(surface->Bake());
        NavMeshPath p = Path(kWest, kEast);
        ASSERT_EQ(p.status(), NavMeshPathStatus::Complete);
        // There is a way round the blocker in all cases, so the status is Complete either way and
        // only the bend tells whether it was baked.
        EXPECT_EQ(p.corners().size() > 2, c.blocks);
        world.Destroy(e);
        // The blocker has to be gone before the next case bakes, or it would block there too.
        world.RunFrame(1 / 60.f);
    }
}

TEST_F(NavTest, EndsOffTheMeshSnapWithinTheSearchBox) {
    ASSERT_TRUE(surface->Bake());
    struct Case {
        const char* name;
        Vec3 from, to;
        bool found;
        // Left empty where no path is expected, since those cases stop before the ends are
        // compared.
        Vec3 first, last;  // expected snapped ends (x and z)
    };
    // The floor's walkable edge lies an agent radius and a ledge cell inside its rim at z = 30.
    const Case cases[] = {
        {"target above the floor", {0, 1, 0}, {0, 3.5f, 5}, true, {0, 0, 0}, {0, 0, 5}},
        {"target beyond the rim", {0, 1, 0}, {3, 1, 31}, true, {0, 0, 0}, {3, 0, 29.4f}},
        {"start beyond the rim", {3, 1, 31}, {0, 1, 0}, true, {3, 0, 29.4f}, {0, 0, 0}},
        {"target just past the search box", {0, 1, 0}, {3, 1, 31.5f}, false, {}, {}},
        {"target far off the mesh", {0, 1, 0}, {0, 1, 40}, false, {}, {}},
        {"target far below the floor", {0, 1, 0}, {0, -6, 0}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent->transform().setPosition(c.from);
        NavMeshPath p;
        // The two targets past the rim bracket the search range: with the edge near z = 29.4, z =
        // 31 is 1.6 m away and is found, while z = 31.5 is 2.1 m away and is not.
        ASSERT_EQ(agent->CalculatePath(c.to, &p), c.found);
        if (!c.found) {
            // A refusal must leave the path in a definite state, empty and Invalid, and not merely
            // return false.
            EXPECT_TRUE(p.corners().empty());
            EXPECT_EQ(p.status(), NavMeshPathStatus::Invalid);
            continue;
        }
        ASSERT_EQ(p.status(), NavMeshPathStatus::Complete);
        ASSERT_GE(p.corners().size(), 2u);
        EXPECT_LT(Flat(p.corners().front(), c.first), 0.15f);
        EXPECT_LT(Flat(p.corners().back(), c.last), 0.15f);
        EXPECT_NEAR(p.corners().back().y, 0, 0.25f);
    }
}

// A target on a crate too tall to climb: the path stops on the floor as near as it gets.
TEST_F(NavTest, UnreachableTargetGivesPartialPathEndingNearIt) {
    Box("Crate", {10, 1.5f, 0}, {4, 3, 4});
    ASSERT_TRUE(surface->Bake());
    // The crate is centred at 1.5 and 3 m tall, so its top is at 3 and this point hangs 0.5 m
    // above it, near enough to snap onto the top and not the floor.
    const Vec3 onTop{10, 3.5f, 0};
    agent->transform().setPosition(kWest);
    NavMeshPath p;
    // A partial path still counts as an answer: the call returns true and the status tells the
    // difference.
    ASSERT_TRUE(agent->CalculatePath(onTop, &p));
    EXPECT_EQ(p.status(), NavMeshPathStatus::Partial);
    ASSERT_GE(p.corners().size(), 2u);
    const Vec3 end = p.corners().back();
    EXPECT_NEAR(end.y, 0, 0.25f) << "the end stays on the floor";
    // The crate reaches 2 m from its centre, so this allows an end up to 1.2 m from the middle of
    // a face.
    EXPECT_LT(Flat(end, onTop), 3.2f) << "beside the crate";

    // Standing on it is reachable from on it.
    agent->transform().setPosition({9, 3.2f, 1});
    ASSERT_TRUE(agent->CalculatePath(onTop, &p));
    EXPECT_EQ(p.status(), NavMeshPathStatus::Complete);
    EXPECT_NEAR(p.corners().back().y, 3, 0.25f);
}

TEST_F(NavTest, ObstacleCarvesFromTheNextQueryUntilDeactivatedOrDestroyed) {
    struct Case {
        const char* name;
        NavMeshObstacleShape shape;
        Vec3 size;
        float radius;
    };
    const Case cases[] = {
        {"box", NavMeshObstacleShape::Box, {2, 2, 2}, 0},
        {"capsule", NavMeshObstacleShape::Capsule, {}, 1},
    };
    ASSERT_TRUE(surface->Bake());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both shapes reach 1 m from the origin, so one rectangle of -1 to 1 serves for both; for
        // the capsule it is slightly stricter than the round footprint.
        NavMeshObstacle* o = Obstacle({0, 1, 0}, c.shape, c.size, c.radius, 2);
        Entity& e = o->entity();
        // Each call makes a new query with no frame run in between, so a change to the obstacle
        // has to be picked up by the query itself.
        auto straight = [&] { return Path(kWest, kEast).corners().size() == 2; };
        auto avoids = [&] {
            NavMeshPath p = Path(kWest, kEast);
            return p.status() == NavMeshPathStatus::Complete && p.corners().size() > 2 &&
                   !PathCrossesRect(p, -1, 1, -1, 1);
        };
        ASSERT_TRUE(straight()) << "inactive: no carve";
        e.SetActive(true);
        EXPECT_TRUE(avoids()) << "the query right after activation sees it";
        e.SetActive(false);
        EXPECT_TRUE(straight());
        e.SetActive(true);
        EXPECT_TRUE(avoids());
        // Switching off the component alone must lift the carve just as switching off its entity
        // does.
        o->setEnabled(false);
        EXPECT_TRUE(straight());
        o->setEnabled(true);
        EXPECT_TRUE(avoids());
        // Settled by a physics step with no query in between.
        e.SetActive(false);
        // Off and on each get a frame of 1/30 s, longer than a 0.02 s physics step, so the removal
        // and the new carve are both handled before anyone asks.
        world.RunFrame(1 / 30.f);
        e.SetActive(true);
        world.RunFrame(1 / 30.f);
        EXPECT_TRUE(avoids());
        // From the next frame on, o and e refer to a destroyed object; straight() uses neither of
        // them.
        world.Destroy(&e);
        world.RunFrame(1 / 60.f);
        EXPECT_TRUE(straight()) << "destroyed";
    }
}

// A carve blocks the floor where an agent of the surface's height would touch the shape.
TEST_F(NavTest, ObstacleBlocksTheFloorUnderItWithinAgentHeight) {
    struct Case {
        const char* name;
        float centreY;
        bool blocks;
    };
    const Case cases[] = {
        {"lying on the floor", 0.3f, true},
        {"hanging at chest height", 1.3f, true},  // bottom at 1 m, under the 1.8 m agent
        {"hanging overhead", 2.6f, false},        // bottom at 2.3 m
    };
    ASSERT_TRUE(surface->Bake());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is 0.6 m high, so its bottom is 0.3 m below the centre: at 0, 1 and 2.3 m in the
        // three cases.
        NavMeshObstacle* o =
            Obstacle({0, c.centreY, 0}, NavMeshObstacleShape::Box, {2, 0.6f, 2}, 0, 0);
        o->entity().SetActive(true);
        EXPECT_EQ(Path(kWest, kEast).corners().size() > 2, c.blocks);
        world.Destroy(&o->entity());
        // Without this frame the old box could still be carved when the next case expects open
        // floor.
        world.RunFrame(1 / 60.f);
    }
}

// A long thin box turned 45 degrees: crossing it means going round an end, running along it
// only a small sidestep.
TEST_F(NavTest, BoxObstacleTurnsWithItsEntity) {
    ASSERT_TRUE(surface->Bake());
    NavMeshObstacle* o = Obstacle({0, 1, 0}, NavMeshObstacleShape::Box, {0.4f, 2, 8}, 0, 0);
    o->transform().setRotation(Quat::Euler(0, 45, 0));
    o->entity().SetActive(true);
    // Turned by 45 degrees, forward is about (0.71, 0, 0.71). The two checks that follow make sure
    // of the direction, since all four end points are built from it.
    const Vec3 along = o->transform().forward();  // the box's long side
    ASSERT_GT(along.x, 0.5f);
    ASSERT_GT(along.z, 0.5f);
    const Vec3 a1 = along * -10 + Vec3{0, 1, 0}, a2 = along * 10 + Vec3{0, 1, 0};
    // Level and at right angles to the long side, so this second line meets the box broadside.
    const Vec3 across = Vec3::Cross(Vec3::up(), along);
    const Vec3 c1 = across * -10 + Vec3{0, 1, 0}, c2 = across * 10 + Vec3{0, 1, 0};
    NavMeshPath alongPath = Path(a1, a2), acrossPath = Path(c1, c2);
    EXPECT_GT(alongPath.corners().size(), 2u);
    // Half the box's thickness is 0.2 m, which with the agent's clearance stays below 1.5. A carve
    // that ignored the rotation would put the box's end 4 * sin 45 = 2.8 m off this line and fail
    // here.
    EXPECT_LT(Deviation(alongPath, a1, a2), 1.5f);
    // Half the length is 4 m, so going round an end takes the path further out than that.
    EXPECT_GT(Deviation(acrossPath, c1, c2), 4);
}

// Detour bounds a box by its circumscribed square and carves at most 8 tile layers.
TEST(NavObstacleSize, ObstacleTooLargeToCarveWholeIsReported) {
    struct Case {
        const char* name;
        Vec3 size;
        bool warned;
    };
    // On a tile corner; tiles are 9.6 m.
    const Case cases[] = {{"6 m: within 2 x 2 tiles", {6, 1, 6}, false},
                          {"14 m: over 3 x 3 tiles", {14, 1, 14}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::World w;
        Entity* g = w.CreateEntity("Ground");
        g->SetActive(false);
        g->transform().setPosition({0, -0.5f, 0});
        g->AddComponent<BoxCollider>()->size = {60, 1, 60};
        g->SetActive(true);
        ASSERT_TRUE(w.CreateEntity("Nav")->AddComponent<NavMeshSurface>()->Bake());
        Entity* e = w.CreateEntity("Wreck");
        e->SetActive(false);
        // Three tiles in from the floor's rim: -30 + 3 * 9.6 = -1.2. From this corner the 6 m
        // box's square reaches 3 * sqrt(2) = 4.2 m, inside the four tiles that meet here. The 14 m
        // box's reaches 7 * sqrt(2) = 9.9 m, past the 9.6 m of those tiles.
        e->transform().setPosition({-1.2f, 0.5f, -1.2f});
        e->AddComponent<NavMeshObstacle>()->size = c.size;
        testing::internal::CaptureStderr();
        e->SetActive(true);
        // This world has no agent whose query would bring the carves up to date, so the system is
        // told to do it directly.
        w.system<engine::NavSystem>()->UpdateObstacles();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("'Wreck' reaches over 8 tiles") != std::string::npos, c.warned) << err;
    }
}

TEST_F(NavTest, ObstaclesSurviveRebakesAndCountFromBeforeTheBake) {
    NavMeshObstacle* o = Obstacle({0, 1, 0}, NavMeshObstacleShape::Capsule, {}, 1, 2);
    // Activated while there is no mesh to carve: the obstacle has to be remembered and applied by
    // the bake.
    o->entity().SetActive(true);
    ASSERT_TRUE(surface->Bake());
    EXPECT_GT(Path(kWest, kEast).corners().size(), 2u) << "active before the bake";
    // A bake replaces the mesh, and the carves with it, so each active obstacle must be applied
    // again.
    ASSERT_TRUE(surface->Bake());
    EXPECT_GT(Path(kWest, kEast).corners().size(), 2u) << "after a second bake";
    o->entity().SetActive(false);
    EXPECT_EQ(Path(kWest, kEast).corners().size(), 2u);
}

TEST_F(NavTest, ObstacleChangedThroughItsFieldsIsCarvedAgain) {
    ASSERT_TRUE(surface->Bake());
    NavMeshObstacle* o = Obstacle({0, 1, 0}, NavMeshObstacleShape::Box, {2, 2, 2}, 0, 0);
    o->entity().SetActive(true);
    ASSERT_GT(Path(kWest, kEast).corners().size(), 2u);
    // The box now covers z from 5 to 7 and leaves the line at z = 0 clear. The old carve at the
    // origin must go as well, or the path would still bend.
    o->center = {0, 0, 6};  // off the line
    // The field was written directly; this call comes before the query that has to see the change.
    o->OnValidate();
    EXPECT_EQ(Path(kWest, kEast).corners().size(), 2u);
}

TEST_F(NavTest, ManyObstaclesAtOnceAreAllCarved) {
    // More than one batch of tile cache requests, spread over many tiles.
    ASSERT_TRUE(surface->Bake());
    // Four rows of twenty: x runs from -24.5 to 23 in steps of 2.5, z from -18 to 18 in steps of
    // 12.
    std::vector<NavMeshObstacle*> posts;
    for (int i = 0; i < 80; ++i)
        posts.push_back(Obstacle({-24.5f + 2.5f * (i % 20), 1, -18.f + 12.f * (i / 20)},
                                 NavMeshObstacleShape::Box, {1.6f, 2, 1.6f}, 0, 0));
    // All are switched on before the first query, which then has the whole set waiting at once.
    for (NavMeshObstacle* o : posts) o->entity().SetActive(true);
    for (NavMeshObstacle* o : posts) {
        const Vec3 p = o->transform().position();
        // From 3 m before the post to 3 m behind it. Rows are 12 m apart, so the direct line meets
        // this post and no other.
        NavMeshPath path = Path(p + Vec3{0, 0, -3}, p + Vec3{0, 0, 3});
        SCOPED_TRACE(o->transform().position().x);
        EXPECT_GT(path.corners().size(), 2u);
        EXPECT_FALSE(PathCrossesRect(path, p.x - 0.8f, p.x + 0.8f, p.z - 0.8f, p.z + 0.8f));
    }
}

TEST_F(NavTest, SurfaceBakesAtItsFirstStartAndDropsItsMeshWhenGone) {
    Wall();
    NavMeshPath p = Path(kWest, kEast);
    EXPECT_TRUE(p.corners().empty()) << "nothing baked before the first frame";
    world.RunFrame(1 / 60.f);
    EXPECT_TRUE(surface->isBaked());
    EXPECT_GT(Path(kWest, kEast).corners().size(), 2u);

    // Switching off the surface takes its mesh away at once, without waiting for a frame.
    surface->entity().SetActive(false);
    EXPECT_TRUE(Path(kWest, kEast).corners().empty());
    EXPECT_FALSE(world.system<engine::NavSystem>()->hasNavMesh());
    surface->entity().SetActive(true);
    // The surface has had its first start by now, so enabling it bakes directly and no frame is
    // needed.
    EXPECT_GT(Path(kWest, kEast).corners().size(), 2u) << "enabled again: baked afresh";

    world.Destroy(&surface->entity());
    world.RunFrame(1 / 60.f);
    EXPECT_TRUE(Path(kWest, kEast).corners().empty());
}

TEST_F(NavTest, BakeRefusesUnusableSettingsAndEmptyScenes) {
    struct Case {
        const char* name;
        // A plain function pointer, which the lambdas convert to because they capture nothing; the
        // surface to spoil is passed in.
        void (*spoil)(NavMeshSurface&);
    };
    const Case cases[] = {
        {"zero cell size", [](NavMeshSurface& s) { s.cellSize = 0; }},
        {"negative cell height", [](NavMeshSurface& s) { s.cellHeight = -0.1f; }},
        {"tiny tiles", [](NavMeshSurface& s) { s.tileSize = 4; }},
        {"huge tiles", [](NavMeshSurface& s) { s.tileSize = 300; }},
        {"radius not a number", [](NavMeshSurface& s) { s.agentRadius = kNaN; }},
        {"vertical slope", [](NavMeshSurface& s) { s.agentMaxSlope = 90; }},
        {"agent lower than three cells", [](NavMeshSurface& s) { s.agentHeight = 0.2f; }},
        {"no layer", [](NavMeshSurface& s) { s.layerMask = 0; }},
        {"cells so small the scene needs too many tiles",
         [](NavMeshSurface& s) {
             // Tiles are measured in cells: 8 * 0.01 = 0.08 m each, so the 60 m floor would take
             // 750 x 750 of them.
             s.cellSize = 0.01f;
             s.tileSize = 8;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(surface->Bake()) << "a good bake first, which the bad one must not leave";
        // The cases share one surface, so its settings are kept here and put back at the end.
        // Otherwise a later bake could fail for an earlier case's reason.
        const float cs = surface->cellSize, chh = surface->cellHeight, r = surface->agentRadius,
                    slope = surface->agentMaxSlope, h = surface->agentHeight;
        const int ts = surface->tileSize, mask = surface->layerMask;
        c.spoil(*surface);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(surface->Bake());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ragtag: navigation: 'Nav'"), std::string::npos) << err;
        // A refused bake leaves no mesh at all: the one from the good bake is dropped, and queries
        // fail instead of answering from old geometry.
        EXPECT_FALSE(surface->isBaked());
        EXPECT_TRUE(Path(kWest, kEast).corners().empty());
        surface->cellSize = cs;
        surface->cellHeight = chh;
        surface->agentRadius = r;
        surface->agentMaxSlope = slope;
        surface->agentHeight = h;
        surface->tileSize = ts;
        surface->layerMask = mask;
    }
}

TEST_F(NavTest, NonFiniteEndsAreRefusedWithOneWarning) {
    ASSERT_TRUE(surface->Bake());
    struct Case {
        const char* name;
        Vec3 from, to;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"start not a number", {kNaN, 1, 0}, kEast},
        {"target not a number", kWest, {10, kNaN, 0}},
        {"target infinite", kWest, {inf, 1, 0}},
    };
    // One capture spans all three cases, because the limit of one warning holds for the agent and
    // not for each bad call.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent->transform().setPosition(c.from);
        NavMeshPath p = Path(kWest, kEast);  // a good path first, which must be cleared
        ASSERT_EQ(p.corners().size(), 2u);
        // Path() has just moved the agent to kWest, so the case's own start must be set again.
        agent->transform().setPosition(c.from);
        EXPECT_FALSE(agent->CalculatePath(c.to, &p));
        EXPECT_TRUE(p.corners().empty());
        EXPECT_EQ(p.status(), NavMeshPathStatus::Invalid);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Three refused calls, a single line of output.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("'Runner'"), std::string::npos) << err;
}

TEST_F(NavTest, AgentOnlyAnswersAndNeverMovesItsEntity) {
    Wall();
    world.RunFrame(1 / 60.f);
    agent->transform().setPosition(kWest);
    // The path is worked out within this call: it is read below before another frame runs.
    ASSERT_TRUE(agent->SetDestination(kEast));
    EXPECT_EQ(agent->destination(), kEast);
    EXPECT_GT(agent->path().corners().size(), 2u);
    for (int i = 0; i < 30; ++i) world.RunFrame(1 / 60.f);
    // Compared exactly after half a second of frames, so even the smallest drift towards the
    // destination fails.
    EXPECT_EQ(agent->transform().position(), kWest);
}

// The battle layout of the benchmark, for the determinism check.
void BattleScene(engine::World& w) {
    auto box = [&](Vec3 p, Vec3 s) {
        Entity* e = w.CreateEntity("Box");
        e->SetActive(false);
        e->transform().setPosition(p);
        e->AddComponent<BoxCollider>()->size = s;
        e->SetActive(true);
    };
    box({0, -0.5f, 0}, {60, 1, 60});
    const float spots[8][2] = {{-8, -12}, {6, -6},   {-3, 4},  {9, 10},
                               {-14, 15}, {15, -18}, {0, -22}, {20, 3}};
    // The sides vary with i: box 5 is 2 + 5 % 3 = 4 m by 1 + 5 % 4 = 2 m. Centred at 1 and 2 m
    // high, each stands on the floor.
    for (int i = 0; i < 8; ++i) box({spots[i][0], 1, spots[i][1]}, {2.f + i % 3, 2, 1.f + i % 4});
    w.CreateEntity("Nav")->AddComponent<NavMeshSurface>()->Bake();
}

std::vector<std::vector<Vec3>> RandomPaths(engine::World& w) {
    NavMeshAgent* a = w.CreateEntity("Asker")->AddComponent<NavMeshAgent>();
    // Seeded afresh in each call, so every call asks the same 60 questions whatever was asked
    // before.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-28, 28);
    std::vector<std::vector<Vec3>> out;
    NavMeshPath p;
    for (int i = 0; i < 60; ++i) {
        // Braces evaluate their values from left to right, so x always takes the earlier number.
        // Function arguments in parentheses would leave that order to the compiler.
        a->transform().setPosition({u(rng), 1, u(rng)});
        a->CalculatePath({u(rng), 1, u(rng)}, &p);
        // A failed query is recorded too, as an empty list, so the runs must also agree on which
        // queries fail.
        out.push_back(p.corners());
    }
    return out;
}

TEST(NavDeterminism, SameSceneSameQueriesSamePathsBitForBit) {
    std::vector<std::vector<Vec3>> first, second, again;
    {
        engine::World w;
        BattleScene(w);
        first = RandomPaths(w);
        // The same world is asked again, to show that earlier queries leave nothing behind that
        // changes later answers.
        again = RandomPaths(w);
    }
    {
        engine::World w;
        BattleScene(w);
        second = RandomPaths(w);
    }
    int bent = 0;
    // Straight paths would agree too easily, so the comparison only means something if several go
    // round boxes.
    for (auto& c : first) bent += c.size() > 2;
    EXPECT_GT(bent, 5) << "the layout makes some paths bend";
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, again);
}

}  // namespace
