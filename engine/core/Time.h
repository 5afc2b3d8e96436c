#pragma once
#include <cstdint>

namespace engine {

// Frame and physics-step times of the current world. Inside FixedUpdate, deltaTime is the
// fixed step, as physics code expects.
//
// A shown frame runs as many simulated frames as the time scale owes it: exactly one at 1,
// four at 4, one every fourth shown frame at 0.25, none while the scale is 0. A simulated frame
// is the whole game's frame (Start, the fixed steps, Update, routines, tweens, LateUpdate) and
// always covers the shown frame's own length, so the battle goes through the same frames and
// physics steps at every scale: only how many of them a second of wall time shows changes.
// FrameUpdate runs once per shown frame whatever the scale, on unscaled time.
class Time {
public:
    static float deltaTime();
    static float unscaledDeltaTime();
    static float time();  // simulated seconds since the world started
    static float unscaledTime();
    static float fixedDeltaTime();
    static void setFixedDeltaTime(float seconds);
    static float timeScale();
    static void setTimeScale(float scale);  // negative and non-finite values read as 0
    // The scale the simulation actually kept over the last second or so: below timeScale()
    // when the frame's budget (TimeState::simulationBudget) cut simulated frames.
    static float speedReached();
    static std::int64_t frameCount();  // shown frames
};

struct TimeState {
    double time = 0, unscaledTime = 0, fixedTime = 0;
    float deltaTime = 0, unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1;
    double fixedAccumulator = 0;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
    bool inSimulation = false;  // inside a simulated frame (not the shown frame's own parts)

    // Simulated frames owed to the shown frames so far, less those run (the fraction waits).
    double frameCredit = 0;
    float simulatedFrameLength = 0;    // of the last shown frame's simulated frames
    std::int64_t simulatedFrames = 0;  // run since the world started
    int simulatedLastFrame = 0;        // in the last shown frame
    // The budget of one shown frame: at most this many simulated frames, and (when above 0)
    // no new one once this many wall seconds have gone on them; the first owed one always
    // runs, so the battle never stands still. What the budget cuts is dropped, not owed: the
    // battle slows down instead of falling ever further behind.
    int maxSimulatedFrames = 16;
    double simulationBudget = 0;
    float shortfall = 0;  // simulated frames a shown frame lost to the budget, smoothed
};

// A player's frame budget (the window): simulated frames of kRealTimeFrame seconds, at most
// eight a shown frame, and past the first only while 10 ms of wall time are left for them.
inline constexpr float kRealTimeFrame = 1.0f / 60;
inline void UseRealTimeBudget(TimeState& t) {
    t.simulationBudget = 0.010;
    t.maxSimulatedFrames = 8;
}

}  // namespace engine
