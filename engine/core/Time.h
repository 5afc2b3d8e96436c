#pragma once
#include <cstdint>

namespace engine {

// Frame and physics-step times of the current world. Inside FixedUpdate, deltaTime is the
// fixed step, as physics code expects.
class Time {
public:
    static float deltaTime();
    static float unscaledDeltaTime();
    static float time();  // scaled seconds since the world started
    static float unscaledTime();
    static float fixedDeltaTime();
    static void setFixedDeltaTime(float seconds);
    static float timeScale();
    static void setTimeScale(float scale);
    static std::int64_t frameCount();
};

struct TimeState {
    double time = 0, unscaledTime = 0, fixedTime = 0;
    float deltaTime = 0, unscaledDeltaTime = 0;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1;
    double fixedAccumulator = 0;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
};

}  // namespace engine
