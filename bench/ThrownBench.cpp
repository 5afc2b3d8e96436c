// Thrown weapons: what a bomb's blast costs in a crowd. The blast's sphere query against the
// broadphase box test it starts from and against Bullet's general contact test of a sphere,
// in the middle of a 126-unit clash on the humanoid rig.
#include <cstdio>
#include <memory>

#include "bench/Bench.h"
#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "engine/physics/PhysicsWorld.h"

using namespace engine;

namespace {

int RunThrown() {
    World world(WorldOptions{RAGTAG_CONTENT_DIR, 1});
    Entity* ground = world.CreateEntity("Ground");
    ground->transform().setPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {100, 1, 100};
    const Template* unit = world.content()->FindTemplate("units/Clubber");
    if (!unit) return 1;
    // Two armies of 63 face to face, 1.2 m apart: the densest place a bomb can land.
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 63; ++i)
            world.Instantiate(
                *unit,
                {static_cast<float>(i % 9) * 1.2f - 4.8f, 0,
                 (side ? 0.6f : -0.6f) + (side ? 1 : -1) * 1.2f * static_cast<float>(i / 9)},
                Quat::identity());
    for (int i = 0; i < 30; ++i) world.RunFrame(1.0f / 60.0f);

    PhysicsSystem* physics = PhysicsSystem::Of(world);
    const Vec3 centre{0, 1, 0};
    for (float radius : {1.0f, 3.5f, 6.0f}) {
        std::size_t found = 0;
        const double overlap = bench::MedianMicros(
            200, [&] { found = Physics::OverlapSphere(centre, radius).size(); });
        struct Count : btBroadphaseAabbCallback {
            int n = 0;
            bool process(const btBroadphaseProxy*) override {
                ++n;
                return true;
            }
        } count;
        const btVector3 half(radius, radius, radius);
        const double broadphase = bench::MedianMicros(200, [&] {
            count.n = 0;
            physics->dynamics().getBroadphase()->aabbTest(phys::Bt(centre) - half,
                                                          phys::Bt(centre) + half, count);
        });
        // Bullet's own way: a sphere object through the narrowphase against everything nearby.
        btSphereShape sphere(radius);
        btCollisionObject probe;
        probe.setCollisionShape(&sphere);
        probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), phys::Bt(centre)));
        struct Touching : btCollisionWorld::ContactResultCallback {
            int n = 0;
            btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                     const btCollisionObjectWrapper*, int, int) override {
                ++n;
                return 0;
            }
        } touching;
        const double contact = bench::MedianMicros(200, [&] {
            touching.n = 0;
            physics->dynamics().contactTest(&probe, touching);
        });
        char name[64];
        std::snprintf(name, sizeof name, "blast_r%.1f_overlap_us", radius);
        bench::Report(name, overlap);
        std::snprintf(name, sizeof name, "blast_r%.1f_colliders", radius);
        bench::Report(name, static_cast<double>(found));
        std::snprintf(name, sizeof name, "blast_r%.1f_broadphase_boxes_us", radius);
        bench::Report(name, broadphase);
        std::snprintf(name, sizeof name, "blast_r%.1f_overlap_per_broadphase", radius);
        bench::Report(name, overlap / broadphase);
        std::snprintf(name, sizeof name, "blast_r%.1f_overlap_per_contacttest", radius);
        bench::Report(name, overlap / contact);
    }
    return 0;
}

bench::Registrar g_thrown("thrown", "the blast's sphere query in a 126-unit clash", RunThrown);

}  // namespace
