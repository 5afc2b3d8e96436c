// Whole battles of the mixed roster at growing sizes, played as `ragtag battle` plays them:
// simulated seconds per wall second, the whole game's step against Bullet's own step, the
// share of navigation, and the process's peak memory after each size. Also the plain load of
// a battle scene.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/BattleCommand.h"
#include "bench/Bench.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "engine/nav/NavSystem.h"
#include "engine/physics/PhysicsWorld.h"
#include "game/services/Database.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kRoster = 5;
constexpr double kFightSeconds = 8;  // simulated, per size

std::unique_ptr<World> Game() {
    auto w = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 0});
    w->LoadSceneNow(0);
    w->RunFrame(kFrame);
    return w;
}

// `count` units of the roster in turn on a grid over a placement area 24 m wide, 10 m deep,
// centred at z = centreZ; the rows farthest from the camera come first, so that no placed
// unit hides a later tap.
std::vector<app::ArmyUnit> Grid(int count, float centreZ, int firstUnit) {
    const int rows = std::min(10, std::max(1, (count + 12) / 13));
    const int cols = (count + rows - 1) / rows;
    std::vector<app::ArmyUnit> army;
    for (int i = 0; i < count; ++i) {
        const int row = i / cols, col = i % cols;
        const float x =
            cols == 1 ? 0 : -11.2f + 22.4f * static_cast<float>(col) / static_cast<float>(cols - 1);
        const float depth =
            rows == 1 ? 0 : 4.2f - 8.4f * static_cast<float>(row) / static_cast<float>(rows - 1);
        army.push_back({(firstUnit + i) % kRoster, "", x, centreZ + depth, "bench"});
    }
    return army;
}

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

int RunScale() {
    Prefs::Install(std::make_unique<PreferenceStore>());
    Audio::Install(MakeNullAudioBackend());

    // A battle scene's load and first frame (navigation bake, the controller's start).
    std::vector<double> loads;
    for (int run = 0; run < 7; ++run) {
        std::unique_ptr<World> w = Game();
        game::Database::Instance()->IsSandbox = true;
        const auto a = std::chrono::steady_clock::now();
        w->LoadSceneNow(1);
        w->RunFrame(kFrame);
        loads.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                .count());
    }
    std::sort(loads.begin(), loads.end());
    bench::Report("scene_load_sandbox_ms", loads[loads.size() / 2]);

    for (int units : {20, 63, 126, 250}) {
        app::BattleSetup s;
        s.maxSeconds = kFightSeconds;
        s.blue = Grid((units + 1) / 2, -8, 0);
        s.red = Grid(units / 2, 8, 2);
        std::unique_ptr<World> w = Game();
        PhysicsSystem* physics = w->system<PhysicsSystem>();
        NavSystem* nav = w->system<NavSystem>();
        app::BattleResult r;
        // Placing is not fighting: the counters are read where the fight begins.
        double bulletBefore = 0, navBefore = 0;
        s.onFightStart = [&] {
            bulletBefore = physics->bulletSeconds();
            navBefore = nav->busySeconds();
        };
        try {
            r = app::PlayBattle(*w, s);
        } catch (const app::BattleError& e) {
            std::fprintf(stderr, "scale bench: %s\n", e.message.c_str());
            return 1;
        }
        const std::string n = std::to_string(units);
        const double bullet = physics->bulletSeconds() - bulletBefore;
        bench::Report("units" + n + "_realtime_factor", r.simulatedSeconds / r.wallSeconds);
        bench::Report("units" + n + "_game_over_bullet", r.wallSeconds / bullet);
        bench::Report("units" + n + "_nav_share_percent",
                      100 * (nav->busySeconds() - navBefore) / r.wallSeconds);
        bench::Report("units" + n + "_peak_rss_mb", PeakMegabytes());
        bench::Report("units" + n + "_simulated_s", r.simulatedSeconds);
    }
    Prefs::Install(nullptr);
    return 0;
}

bench::Registrar reg("scale", "whole battles of 20 to 250 units: speed, Bullet's share, memory",
                     RunScale);

}  // namespace
