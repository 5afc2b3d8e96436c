#pragma once
// Running a world frame by frame as the headless game does: every frame exactly 1/60 s.
#include <cmath>

#include "engine/core/World.h"

namespace support {

constexpr float kFrame = 1.0f / 60.0f;

inline void Frames(engine::World& world, int n) {
    for (int i = 0; i < n; ++i) world.RunFrame(kFrame);
}

// As many whole frames as make up `s` seconds (rounded to the nearest frame).
inline void Seconds(engine::World& world, float s) {
    Frames(world, static_cast<int>(std::lround(s * 60)));
}

}  // namespace support
