// The battle scenes' scenery: every prop on the battlefield is a static collider that the
// navigation mesh is carved round (paths between the two placement areas exist and never cross
// a prop), no prop stands in a placement area, and the dressing beyond the edge stays there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavSystem.h"
#include "engine/physics/Physics.h"
#include "engine/render/Environment.h"

namespace {

using engine::Vec3;

// A prop's footprint on the ground: a box around its centre, turned about y.
struct Footprint {
    std::string name;
    Vec3 centre;
    float halfX = 0, halfZ = 0;
    float yawCos = 1, yawSin = 0;  // world x,z into the box's own axes
    float top = 0;

    // Whether a point is inside the footprint grown by `margin`.
    bool Contains(Vec3 p, float margin) const {
        float dx = p.x - centre.x, dz = p.z - centre.z;
        float lx = dx * yawCos + dz * yawSin, lz = -dx * yawSin + dz * yawCos;
        return std::fabs(lx) < halfX + margin && std::fabs(lz) < halfZ + margin;
    }
};

// Every static, solid box on the battlefield that stands above the ground.
std::vector<Footprint> Props(engine::World& world) {
    std::vector<Footprint> out;
    for (engine::Collider* c : world.FindObjectsOfType<engine::Collider>()) {
        if (c->isTrigger || !c->enabled() || c->attachedRigidbody()) continue;
        engine::Collider::Shape s = c->shape();
        if (s.kind != engine::Collider::Shape::Box) continue;
        const engine::Transform& t = c->entity().transform();
        Vec3 centre = t.TransformPoint(c->center);
        Vec3 scale = t.lossyScale();
        Footprint f;
        f.name = c->entity().name;
        f.centre = centre;
        f.halfX = std::fabs(s.size.x * scale.x) * 0.5f;
        f.halfZ = std::fabs(s.size.z * scale.z) * 0.5f;
        f.top = centre.y + std::fabs(s.size.y * scale.y) * 0.5f;
        if (f.top < 0.05f) continue;  // the ground itself
        Vec3 xAxis = t.rotation() * Vec3::right();
        float yaw = std::atan2(xAxis.z, xAxis.x);
        f.yawCos = std::cos(yaw);
        f.yawSin = std::sin(yaw);
        out.push_back(f);
    }
    return out;
}

// Whether the segment a-b passes through the footprint (sampled finely: the footprints are
// metres wide, the samples centimetres apart).
bool Crosses(Vec3 a, Vec3 b, const Footprint& f) {
    float len = std::hypot(b.x - a.x, b.z - a.z);
    int n = std::max(2, static_cast<int>(len / 0.02f));
    for (int i = 0; i <= n; ++i) {
        float u = static_cast<float>(i) / static_cast<float>(n);
        if (f.Contains(Vec3::Lerp(a, b, u), -0.01f)) return true;
    }
    return false;
}

class Scenery : public ::testing::TestWithParam<int> {};

TEST_P(Scenery, PathsBetweenThePlacementAreasGoRoundEveryProp) {
    engine::World world({RAGTAG_CONTENT_DIR, 1});
    world.LoadSceneNow(GetParam());
    world.RunFrame(1.0f / 60);
    auto* nav = world.system<engine::NavSystem>();
    ASSERT_TRUE(nav && nav->hasNavMesh());
    std::vector<Footprint> props = Props(world);
    ASSERT_FALSE(props.empty()) << "every battle scene has props on its battlefield";

    // Placement areas: 24 x 10 m around z = -8 (blue) and z = 8 (red). Units stand there.
    for (const Footprint& f : props)
        for (float z : {-8.0f, 8.0f})
            EXPECT_FALSE(std::fabs(f.centre.x) < 12 + f.halfX + f.halfZ &&
                         std::fabs(f.centre.z - z) < 5 + f.halfX + f.halfZ)
                << f.name << " stands in a placement area";

    std::vector<std::pair<Vec3, Vec3>> trips;
    for (float x : {-11.0f, -6.0f, 0.0f, 6.0f, 11.0f})
        for (float x2 : {-11.0f, 0.0f, 11.0f}) trips.push_back({{x, 0, -10}, {x2, 0, 10}});
    // Straight across each prop, from a point on one side to a point on the other, so that a
    // prop the mesh were not carved round would be walked through.
    for (const Footprint& f : props) {
        float reach = std::max(f.halfX, f.halfZ) + 2.5f;
        trips.push_back({f.centre + Vec3{-reach, 0, 0}, f.centre + Vec3{reach, 0, 0}});
        trips.push_back({f.centre + Vec3{0, 0, -reach}, f.centre + Vec3{0, 0, reach}});
    }
    for (auto [from, to] : trips) {
        from.y = to.y = 0;
        bool inside = false;
        for (const Footprint& f : props)
            inside = inside || f.Contains(from, 0.5f) || f.Contains(to, 0.5f);
        if (inside) continue;  // a trip end under a neighbouring prop
        engine::NavMeshPath path;
        ASSERT_TRUE(nav->CalculatePath(from, to, path, nullptr))
            << "(" << from.x << ", " << from.z << ") to (" << to.x << ", " << to.z << ")";
        ASSERT_EQ(path.status(), engine::NavMeshPathStatus::Complete)
            << "(" << from.x << ", " << from.z << ") to (" << to.x << ", " << to.z << ")";
        const auto& c = path.corners();
        for (std::size_t i = 0; i + 1 < c.size(); ++i)
            for (const Footprint& f : props)
                EXPECT_FALSE(Crosses(c[i], c[i + 1], f))
                    << "the path from (" << from.x << ", " << from.z << ") to (" << to.x << ", "
                    << to.z << ") crosses " << f.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BattleScenes, Scenery, ::testing::Values(1, 2, 3, 4));

// The dressing beyond the edge has no colliders (it is not even entities); it must then stay
// off the battlefield, where units would walk through it.
TEST(SceneryDressing, StaysBeyondTheBattlefieldsEdge) {
    for (const char* preset : {"field", "house", "street", "night"}) {
        SCOPED_TRACE(preset);
        std::vector<engine::SceneryPiece> pieces;
        std::vector<engine::PointLightData> lights;
        engine::Environment::BuildScenery(preset, &pieces, &lights);
        EXPECT_GT(pieces.size(), 20u);
        for (const engine::SceneryPiece& p : pieces) {
            Vec3 half{0.5f, 0.5f, 0.5f};
            if (p.mesh == engine::Primitive::Cylinder) half.y = 1;
            if (p.mesh == engine::Primitive::Plane) half.y = 0;
            Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
            for (int i = 0; i < 8; ++i) {
                Vec3 corner = p.model.TransformPoint(
                    {i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z});
                lo = {std::min(lo.x, corner.x), std::min(lo.y, corner.y), std::min(lo.z, corner.z)};
                hi = {std::max(hi.x, corner.x), std::max(hi.y, corner.y), std::max(hi.z, corner.z)};
            }
            if (hi.y <= 0.0f) continue;  // the ground beyond, level with the battlefield
            bool overlaps =
                lo.x < 29.5f && hi.x > -29.5f && lo.z < 29.5f && hi.z > -29.5f && lo.y < 30;
            EXPECT_FALSE(overlaps)
                << "a piece reaches from (" << lo.x << ", " << lo.y << ", " << lo.z << ") to ("
                << hi.x << ", " << hi.y << ", " << hi.z << ")";
        }
        for (const engine::PointLightData& l : lights) EXPECT_GT(l.range, 0);
    }
}

}  // namespace
