// Navigation: baking a battle scene, path queries as the unit brains ask them, obstacles.
#include <random>
#include <vector>

#include "bench/Bench.h"
#include "engine/core/World.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/nav/NavSystem.h"
#include "engine/physics/Physics.h"

using namespace engine;

namespace {

// A 60 x 60 field with eight crates and walls, like a battle environment.
NavMeshSurface* BattleScene(World& w) {
    // The box stays inactive while its pose and size are set, so that activation meets the
    // finished collider and not a default one at the origin.
    auto box = [&](Vec3 p, Vec3 s, float yaw) {
        Entity* e = w.CreateEntity("Box");
        e->SetActive(false);
        e->transform().setPosition(p);
        e->transform().setRotation(Quat::Euler(0, yaw, 0));
        e->AddComponent<BoxCollider>()->size = s;
        e->SetActive(true);
    };
    // Centred at y -0.5 and 1 high, the ground has its top at y 0. The crates, 2 high and centred
    // at y 1, stand exactly on it.
    box({0, -0.5f, 0}, {60, 1, 60}, 0);
    // Each row holds x, z and yaw.
    const float spots[8][3] = {{-8, -12, 0}, {6, -6, 30},   {-3, 4, 0},  {9, 10, 60},
                               {-14, 15, 0}, {15, -18, 45}, {0, -22, 0}, {20, 3, 15}};
    // The sizes cycle with i: widths of 2 to 4, depths of 1, 3, 5 or 7. Box 7 is 3 wide and 7
    // deep, at x 20, z 3, turned by 15.
    for (int i = 0; i < 8; ++i)
        box({spots[i][0], 1, spots[i][1]}, {2.f + i % 3, 2, 1.f + 2 * (i % 4)}, spots[i][2]);
    return w.CreateEntity("Navigation")->AddComponent<NavMeshSurface>();
}

// The bake has to come first, since the queries below run on the mesh it leaves behind.
int RunNav() {
    World w;
    NavMeshSurface* surface = BattleScene(w);
    bench::Report("bake_battle_scene_ms",
                  bench::MedianMicros(20, [&] { surface->Bake(); }) / 1000.0);

    // Two armies of 63 closing in: crowds 12 m across, 24 m apart, hips 1 m up. Each unit asks
    // for a path to a random enemy, as the brains do every physics step.
    std::mt19937 rng(11);
    // The generator has a fixed seed and is shared by all the draws below, so one more draw here
    // would shift every later position, target and field point.
    std::uniform_real_distribution<float> unit(-1, 1);
    // Points are drawn in a square and redrawn until they fall in the unit circle, which spreads
    // them evenly over the disc. (0.9, 0.8) is rejected at 1.45; (0.5, -0.5) with cx -12 becomes
    // (-9, 1, -3).
    auto inDisc = [&](float cx) {
        float x, z;
        do {
            x = unit(rng);
            z = unit(rng);
        } while (x * x + z * z > 1);
        return Vec3{cx + 6 * x, 1, 6 * z};
    };
    std::vector<NavMeshAgent*> west, east;
    for (int i = 0; i < 63; ++i) {
        Entity* a = w.CreateEntity("West");
        a->transform().setPosition(inDisc(-12));
        west.push_back(a->AddComponent<NavMeshAgent>());
        Entity* b = w.CreateEntity("East");
        b->transform().setPosition(inDisc(12));
        east.push_back(b->AddComponent<NavMeshAgent>());
    }
    std::uniform_int_distribution<int> pick(0, 62);
    // The first 63 entries are the west's targets in east, the other 63 the east's targets in
    // west. Two units may share a target.
    std::vector<int> targets(126);
    for (int& t : targets) t = pick(rng);
    NavMeshPath path;
    int lost = 0;  // queries that found no path: the figures would flatter
    auto step = [&] {
        for (int i = 0; i < 63; ++i) {
            lost += !west[i]->CalculatePath(east[targets[i]]->transform().position(), &path);
            lost += !east[i]->CalculatePath(west[targets[63 + i]]->transform().position(), &path);
        }
    };
    int q = 0;
    bench::Report("path_query_us", bench::MedianMicros(5000, [&] {
                      // Each timed call makes one query and moves on to the next asker, wrapping
                      // after 126. With q at 70, east[7] asks for west[targets[70]].
                      const int i = q++ % 126;
                      NavMeshAgent* a = i < 63 ? west[i] : east[i - 63];
                      NavMeshAgent* b = i < 63 ? east[targets[i]] : west[targets[i]];
                      a->CalculatePath(b->transform().position(), &path);
                  }));
    bench::Report("paths_126_per_step_ms", bench::MedianMicros(200, step) / 1000.0);

    // The same between random points anywhere on the field: longer paths, more of them bent.
    std::uniform_real_distribution<float> field(-27, 27);
    // The points are drawn ahead of the timing and stay 3 m inside the field's edge. Nothing keeps
    // one out of a crate, and these queries do not add to lost.
    std::vector<Vec3> from(126), to(126);
    for (int i = 0; i < 126; ++i) {
        from[i] = {field(rng), 1, field(rng)};
        to[i] = {field(rng), 1, field(rng)};
    }
    NavMeshAgent* asker = w.CreateEntity("Asker")->AddComponent<NavMeshAgent>();
    bench::Report("paths_126_field_wide_ms", bench::MedianMicros(200, [&] {
                                                 for (int i = 0; i < 126; ++i) {
                                                     // One agent stands in for all the askers, so it must
                                                     // be moved to each start before it asks.
                                                     asker->transform().setPosition(from[i]);
                                                     asker->CalculatePath(to[i], &path);
                                                 }
                                             }) / 1000.0);

    // A corpse in the thick of the fight: carved, then taken away again.
    Entity* corpse = w.CreateEntity("Corpse");
    corpse->SetActive(false);
    corpse->transform().setPosition({1.3f, 0.3f, 2.1f});
    auto* o = corpse->AddComponent<NavMeshObstacle>();
    o->shape = NavMeshObstacleShape::Capsule;
    o->radius = 0.8f;
    o->height = 0.6f;
    NavSystem* nav = w.system<NavSystem>();
    std::vector<double> adds, removes;
    auto timed = [](auto&& fn) {
        auto a = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a)
            .count();
    };
    for (int i = 0; i < 200; ++i) {
        // No frame runs here, so the obstacle update is called by hand, within the timed span.
        // Each pass ends with the corpse inactive, ready for the next add.
        adds.push_back(timed([&] {
            corpse->SetActive(true);
            nav->UpdateObstacles();
        }));
        removes.push_back(timed([&] {
            corpse->SetActive(false);
            nav->UpdateObstacles();
        }));
    }
    // Sorts the caller's vector in place and needs at least one value. Of 200 it takes v[100], the
    // upper of the two middle ones.
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    bench::Report("obstacle_add_us", median(adds));
    bench::Report("obstacle_remove_us", median(removes));
    // The figures are printed even when paths were lost; only the return value marks the run as
    // failed.
    if (lost) {
        std::fprintf(stderr, "nav: %d crowd path queries found no path\n", lost);
        return 1;
    }
    return 0;
}

bench::Registrar nav("nav", "navigation: bake, path queries, obstacles", &RunNav);

}  // namespace
