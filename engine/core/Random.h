#pragma once
#include <cstdint>

namespace engine {

// A small, fully specified generator (PCG-XSH-RR 64/32): the same seed gives the same
// numbers on every platform and standard library, which battle replays rely on.
class RandomGenerator {
public:
    explicit RandomGenerator(std::uint64_t seed = 0) { Seed(seed); }
    void Seed(std::uint64_t seed);
    std::uint32_t NextU32();
    // Uniform in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    // Uniform in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    float Value();  // [0, 1]
    std::uint64_t state() const { return state_; }
    std::uint64_t increment() const { return inc_; }
    // Back to a state read earlier with state() and increment(): a replayed round draws the
    // same numbers from its start on. The increment is odd in every generator Seed makes.
    void Restore(std::uint64_t state, std::uint64_t increment) {
        state_ = state;
        inc_ = increment | 1u;
    }

private:
    std::uint64_t state_ = 0;
    std::uint64_t inc_ = 0;
};

// The one engine generator of the current world, seeded at start (--seed).
class Random {
public:
    static void InitState(std::uint64_t seed);
    static int Range(int minInclusive, int maxExclusive);
    static float Range(float minInclusive, float maxInclusive);
    static float value();
    static RandomGenerator& Generator();
};

}  // namespace engine
