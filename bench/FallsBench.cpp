// Balance in a battle: 60 against 60 of the whole roster in the sandbox, played as
// `ragtag battle` plays it. How many units fall (the hip below half a metre), how many of them
// get up again, how long they stay down, how low a living hip went and how many living units
// left the field.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/BattleCommand.h"
#include "bench/Bench.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/units/FallWatch.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kRoster = 14;
constexpr int kPerSide = 60;

// Six rows of ten over the placement area, the rows farthest from the camera first (no unit hides
// a later tap), every kind in turn; melee and ranged mix as they
// come (the roster's order), and each side starts the roster at another kind.
std::vector<app::ArmyUnit> Grid(float frontZ, float towardsBack, int firstUnit) {
    std::vector<app::ArmyUnit> army;
    for (int i = 0; i < kPerSide; ++i) {
        const int row = i / 10, col = i % 10;
        const float x = -11.0f + 22.0f * static_cast<float>(col) / 9.0f;
        const float z = frontZ + towardsBack * 1.5f * static_cast<float>(row);
        army.push_back({(firstUnit + i) % kRoster, "", x, z, "falls bench"});
    }
    return army;
}

float Quantile(std::vector<float> v, float q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<float>(v.size())))];
}

int RunFalls() {
    Prefs::Install(std::make_unique<PreferenceStore>());
    Audio::Install(MakeNullAudioBackend());
    auto w = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 0});
    w->LoadSceneNow(0);
    w->RunFrame(kFrame);

    app::BattleSetup s;
    s.maxSeconds = 120;
    s.blue = Grid(-4.5f, -1, 0);
    s.red = Grid(12.0f, -1, 7);
    game::FallWatch watch;
    s.onFrame = [&watch] {
        game::BattleSystem* battle = game::BattleSystem::Instance();
        if (!battle) return;
        watch.Sample(battle->Team1Stats, kFrame);
        watch.Sample(battle->Team2Stats, kFrame);
    };
    app::BattleResult r;
    try {
        r = app::PlayBattle(*w, s);
    } catch (const app::BattleError& e) {
        std::fprintf(stderr, "falls bench: %s\n", e.message.c_str());
        Prefs::Install(nullptr);
        return 1;
    }
    const game::FallWatch::Figures f = watch.figures();
    const int couldGetUp = f.unitsFell - f.unitsDiedDown;
    bench::Report("units", f.units);
    bench::Report("battle_seconds", r.simulatedSeconds);
    bench::Report("units_fell", f.unitsFell);
    bench::Report("units_fell_share", f.units ? static_cast<double>(f.unitsFell) / f.units : 0);
    bench::Report("units_got_up", f.unitsGotUp);
    bench::Report("units_died_down_before_getting_up", f.unitsDiedDown);
    // Of the fallen that lived long enough to rise.
    bench::Report("units_got_up_share_of_fallen_that_lived",
                  couldGetUp > 0 ? static_cast<double>(f.unitsGotUp) / couldGetUp : 0);
    bench::Report("units_got_up_share_of_fallen",
                  f.unitsFell ? static_cast<double>(f.unitsGotUp) / f.unitsFell : 0);
    bench::Report("falls", f.falls);
    bench::Report("get_ups", f.getUps);
    bench::Report("falls_still_down_at_end", f.stillDown);
    bench::Report("seconds_down_median", Quantile(f.secondsDown, 0.5f));
    bench::Report("seconds_down_p90", Quantile(f.secondsDown, 0.9f));
    bench::Report("seconds_down_max", Quantile(f.secondsDown, 1.0f));
    bench::Report("lowest_living_hip_m", f.lowestLivingHip);
    bench::Report("living_units_sunk_into_the_ground", f.sunk);
    bench::Report("living_units_that_left_the_field", f.leftField);
    Prefs::Install(nullptr);
    return 0;
}

bench::Registrar reg("falls", "60 against 60, whole roster: falls, get-ups, time down", RunFalls);

}  // namespace
