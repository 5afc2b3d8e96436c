/*
 * Implements the seeded generator and the static front that forwards to the generator of the
 * current world. Integer and float draws alike go through NextU32, so the number and order of
 * calls decide what later callers get.
 */
#include "engine/core/Random.h"

#include "engine/core/World.h"

namespace engine {

void RandomGenerator::Seed(std::uint64_t seed) {
    state_ = 0;
    inc_ = (seed << 1u) | 1u;
    // Steps the zero state once, leaving it equal to inc_, before the seed is mixed in.
    NextU32();
    state_ += 0x853c49e6748fea9bULL ^ seed;
    NextU32();
}

std::uint32_t RandomGenerator::NextU32() {
    std::uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<std::uint32_t>(old >> 59u);
    // With rot 0 the mask turns a shift by 32, which is undefined, into a shift by 0.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int RandomGenerator::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    // Rejection keeps it unbiased; the threshold is 2^32 mod span.
    std::uint32_t threshold = (0u - span) % span;
    std::uint32_t r;
    // For span 6 the threshold is 4: draws 0 to 3 are repeated, leaving 4294967292 values, a
    // multiple of 6.
    do r = NextU32();
    while (r < threshold);
    return static_cast<int>(static_cast<std::int64_t>(minInclusive) + r % span);
}

float RandomGenerator::Value() {
    // 24 random bits over 2^24 - 1 steps: both ends reachable, every step exact in a float.
    return static_cast<float>(NextU32() >> 8) / 16777215.0f;
}

float RandomGenerator::Range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * Value();
}

void Random::InitState(std::uint64_t seed) {
    Generator().Seed(seed);
}
int Random::Range(int minInclusive, int maxExclusive) {
    return Generator().Range(minInclusive, maxExclusive);
}
float Random::Range(float minInclusive, float maxInclusive) {
    return Generator().Range(minInclusive, maxInclusive);
}
float Random::value() {
    return Generator().Value();
}
RandomGenerator& Random::Generator() {
    return World::Current().random();
}

}  // namespace engine
