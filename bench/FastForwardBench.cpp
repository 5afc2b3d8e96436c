// The fight at four times speed paced as the window paces it: shown frames of at least 1/60 s
// of wall time, each running the simulated frames its time owes within the real-time budget.
// What the machine reaches is the speed the time-scale label shows a player.
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/BattleCommand.h"
#include "bench/Bench.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace bench {

int FastForwardAtFour() {
    using Clock = std::chrono::steady_clock;
    engine::Prefs::Install(std::make_unique<engine::PreferenceStore>());
    engine::Audio::Install(engine::MakeNullAudioBackend());
    struct Restore {
        ~Restore() {
            engine::Prefs::Install(nullptr);
            engine::Audio::Install(nullptr);
        }
    } restore;

    // 63 a side of the melee roster on the fight bench's grid.
    app::BattleSetup s;
    s.maxSeconds = 20;
    s.timeScale = 4;
    const int melee[] = {0, 1, 2, 3, 4};
    for (int side = 0; side < 2; ++side)
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 9; ++column) {
                const float x = -10.4f + 2.6f * static_cast<float>(column);
                const float z = side == 0 ? -3.8f - 1.4f * static_cast<float>(row)
                                          : 12.2f - 1.4f * static_cast<float>(row);
                app::ArmyUnit u{melee[(column + 2 * row) % 5], "", x, z, "bench"};
                (side == 0 ? s.blue : s.red).push_back(u);
            }

    Clock::time_point last{};
    long shown = 0;
    double wall = 0;
    double worstFrame = 0;
    s.runShownFrame = [&](engine::World& w) {
        const Clock::time_point now = Clock::now();
        if (shown == 0) {
            engine::UseRealTimeBudget(w.time());
            last = now - std::chrono::microseconds(16667);
        }
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        w.RunFrame(static_cast<float>(std::min(dt, 0.1)), engine::kRealTimeFrame);
        ++shown;
        // A display at 60 Hz: the frame is shown at the next refresh.
        const double spent = std::chrono::duration<double>(Clock::now() - now).count();
        worstFrame = std::max(worstFrame, spent);
        if (spent < 1.0 / 60)
            std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 60 - spent));
        wall += std::chrono::duration<double>(Clock::now() - now).count();
    };
    try {
        engine::World world(engine::WorldOptions{RAGTAG_CONTENT_DIR, 0});
        world.LoadSceneNow(0);
        world.RunFrame(1.0f / 60);
        const app::BattleResult r = app::PlayBattle(world, s);
        Report("fast_forward_4x_units", r.blue.units + r.red.units);
        Report("fast_forward_4x_simulated_s", r.simulatedSeconds);
        Report("fast_forward_4x_speed_reached", wall > 0 ? r.simulatedSeconds / wall : 0);
        Report("fast_forward_4x_label_speed", r.speedReached);
        Report("fast_forward_4x_shown_fps", wall > 0 ? static_cast<double>(shown) / wall : 0);
        Report("fast_forward_4x_slowest_frame_ms", worstFrame * 1000);
    } catch (const app::BattleError& e) {
        std::fprintf(stderr, "fast-forward bench: %s\n", e.message.c_str());
        return 1;
    }
    return 0;
}

}  // namespace bench
