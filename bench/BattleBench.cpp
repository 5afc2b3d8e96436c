// The battle scene: its start (content load, navigation bake, the level's army) and placing
// units in the planning phase, through the same input the player gives.
#include <chrono>
#include <memory>
#include <sstream>

#include "app/driver/ScriptDriver.h"
#include "app/driver/UiActions.h"
#include "bench/Bench.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Runs driver lines; a failing line is a broken benchmark, not a figure.
bool Lines(World& w, const char* text) {
    std::ostringstream out, err;
    driver::ScriptDriver d(w, "bench", out, err);
    std::istringstream script(text);
    if (d.Run(script) == 0) return true;
    std::fprintf(stderr, "battle bench: %s%s", out.str().c_str(), err.str().c_str());
    return false;
}

// A fresh game in the menu, as the binary starts it.
std::unique_ptr<World> Game() {
    auto w = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 0});
    w->LoadSceneNow(0);
    w->RunFrame(kFrame);
    return w;
}

double Millis(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int RunBattle() {
    Prefs::Install(std::make_unique<PreferenceStore>());
    Audio::Install(MakeNullAudioBackend());

    // Scene start of the largest campaign army, each time in a new game whose content is
    // read from disk again: the load, the scene's first frame (navigation bake, army spawn).
    std::vector<double> starts;
    int units = 0;
    for (int run = 0; run < 9; ++run) {
        std::unique_ptr<World> w = Game();
        game::Database::Instance()->continueLevel = 22;
        auto a = std::chrono::steady_clock::now();
        w->LoadSceneNow(4);
        w->RunFrame(kFrame);
        starts.push_back(Millis(std::chrono::steady_clock::now() - a));
        units = static_cast<int>(game::BattleSystem::Instance()->Team2Stats.size());
    }
    std::sort(starts.begin(), starts.end());
    bench::Report("scene_start_level23_ms", starts[starts.size() / 2]);
    bench::Report("scene_start_level23_red_units", units);

    // Placing: a sandbox planning phase, the brawler chosen; each tap lands on a free spot of
    // the blue area. The figure is the tap's two frames (down and up) less two average frames
    // of the six before it, which simulate the same army but place nothing.
    std::unique_ptr<World> w = Game();
    if (!Lines(*w,
               "set Database.IsSandbox true\ncall Database.ChangeScene 1\nframes 2\nwait 1.1\n"
               "call BattleSystem.SetCurrentPlaceableObject 0\nframes 1\n"))
        return 1;
    game::BattleSystem* battle = game::BattleSystem::Instance();
    double idle = bench::MedianMicros(120, [&] { w->RunFrame(kFrame); });
    std::vector<double> taps;
    int placed = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 40; ++i) {
            Vec2 screen;
            if (!driver::WorldToScreen({-10.8f + 2.4f * static_cast<float>(i % 10), 0,
                                        -4.5f - 2.5f * static_cast<float>(i / 10)},
                                       &screen))
                return 1;
            auto a = std::chrono::steady_clock::now();
            for (int f = 0; f < 6; ++f) w->RunFrame(kFrame);
            const double baseline = Millis(std::chrono::steady_clock::now() - a) * 1000 / 3;
            driver::PressAt(screen);
            a = std::chrono::steady_clock::now();
            w->RunFrame(kFrame);
            driver::Release();
            w->RunFrame(kFrame);
            taps.push_back(Millis(std::chrono::steady_clock::now() - a) * 1000 - baseline);
        }
        placed += static_cast<int>(battle->Team1Stats.size());
        battle->ClearAllUnits();
        w->RunFrame(kFrame);
    }
    std::sort(taps.begin(), taps.end());
    bench::Report("planning_frame_us", idle);
    bench::Report("place_unit_us", taps[taps.size() / 2]);
    bench::Report("units_placed", placed);
    w.reset();
    Prefs::Install(nullptr);
    return placed == 160 ? 0 : 1;
}

bench::Registrar reg("battle", "battle scene start and placing units", RunBattle);

}  // namespace
