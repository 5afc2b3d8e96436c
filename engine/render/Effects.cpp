/*
 * Simulates particles and trails with the frame time, and works out how a blast looks at its
 * current age. In a ParticleSystem, Play and Update both feed Emit, which adds to one capped list
 * that Update moves and thins out. A Blast stores only its age and derives radius and colour when
 * asked. Bursts are plain records in one pool for the whole process, pruned only when the next one
 * starts, so whoever reads them has to check their age.
 */
#include "engine/render/Effects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace engine {

RAGTAG_REGISTER(ParticleSystem);
void ParticleSystem::Reflect(ComponentBuilder<ParticleSystem>& r) {
    r.field("color", &ParticleSystem::color)
        .field("endColor", &ParticleSystem::endColor)
        .field("burstCount", &ParticleSystem::burstCount)
        .field("lifetime", &ParticleSystem::lifetime)
        .field("speed", &ParticleSystem::speed)
        .field("size", &ParticleSystem::size)
        .field("gravity", &ParticleSystem::gravity)
        .field("rate", &ParticleSystem::rate)
        .field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("loop", &ParticleSystem::loop)
        .op("Play", &ParticleSystem::Play)
        .op("Stop", &ParticleSystem::Stop)
        .check([](const ParticleSystem& p, ContentCheck& c) {
            if (p.burstCount < 0) c.Fail("burstCount", "must not be negative");
            // The negated comparison also fails NaN, which "lifetime <= 0" would let through.
            if (!(p.lifetime > 0)) c.Fail("lifetime", "must be above 0");
            if (p.rate < 0) c.Fail("rate", "must not be negative");
        });
}

void ParticleSystem::Awake() {
    // Each system its own sequence; the address is as good a seed as any for looks.
    seed_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this) >> 4) | 1u;
    // Play may emit at once, so the seed has to be set before it: from a zero seed Random01
    // returns 0 for ever.
    if (playOnAwake) Play();
}

// A xorshift generator: a non-zero state never turns into zero. The upper 24 bits fit a float
// exactly, so the result is at least 0 and always below 1.
float ParticleSystem::Random01() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return static_cast<float>(seed_ >> 8) / 16777216.0f;
}

void ParticleSystem::Emit(int n) {
    Vec3 origin = transform().position();
    for (int i = 0; i < n && particles_.size() < kMaxParticles; ++i) {
        // A direction uniform on the sphere, biased upwards a little.
        float z = Random01() * 2 - 1, a = Random01() * 6.2831853f;
        float s = std::sqrt(std::max(0.0f, 1 - z * z));
        // The absolute value folds the lower half of the sphere up, so y lies between 0.2 and 1
        // and no direction points down: z = -0.5 gives y = 0.6. The vector is no longer of unit
        // length, hence normalized() below.
        Vec3 dir{s * std::cos(a), std::fabs(z) * 0.8f + 0.2f, s * std::sin(a)};
        Particle p;
        p.position = origin;
        p.velocity = dir.normalized() * (speed * (0.5f + Random01() * 0.5f));
        p.lifetime = std::max(0.05f, lifetime * (0.75f + Random01() * 0.5f));
        particles_.push_back(p);
    }
}

void ParticleSystem::Play() {
    playing_ = true;
    // Drops the fraction of a particle owed from an earlier run. Living particles stay and count
    // towards the cap, so a burst can come out smaller than burstCount.
    emitDebt_ = 0;
    Emit(std::max(0, burstCount));
}

void ParticleSystem::Stop() {
    playing_ = false;
}

void ParticleSystem::Update() {
    float dt = Time::deltaTime();
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity.y += gravity * dt;
        p.position += p.velocity * dt;
    }
    // Removing before emitting frees places under kMaxParticles for this frame's new particles,
    // which first move in the next Update.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    if (playing_ && loop && rate > 0) {
        // Carries the fraction between frames. At rate 30 and dt 0.016 the debt runs 0.48, 0.96,
        // 1.44; the third frame emits one and keeps 0.44. Without the carry, nothing would ever
        // come out at that frame rate.
        emitDebt_ += rate * dt;
        int n = static_cast<int>(emitDebt_);
        emitDebt_ -= static_cast<float>(n);
        Emit(n);
    } else if (!loop) {
        // A one-shot system counts as playing until its last particle is gone; a looping one with
        // rate 0 stays playing until Stop.
        playing_ = playing_ && !particles_.empty();
    }
}

RAGTAG_REGISTER(TrailRenderer);
void TrailRenderer::Reflect(ComponentBuilder<TrailRenderer>& r) {
    r.field("emitting", &TrailRenderer::emitting)
        .field("time", &TrailRenderer::time)
        .field("width", &TrailRenderer::width)
        .field("color", &TrailRenderer::color)
        .op("Clear", &TrailRenderer::Clear);
}

void TrailRenderer::LateUpdate() {
    float dt = Time::deltaTime();
    for (Point& p : points_) p.age += dt;
    std::erase_if(points_, [&](const Point& p) { return p.age > time; });
    Vec3 at = transform().position();
    if (!emitting) return;
    // A new point needs a move of over a quarter of the width (0.05 m for a width of 0.2), so a
    // resting entity does not pile up points.
    if (points_.empty() || Vec3::Distance(points_.back().position, at) > width * 0.25f)
        points_.push_back({at, 0});
    if (points_.size() > 256) points_.erase(points_.begin());
}

RAGTAG_REGISTER(Blast);
void Blast::Reflect(ComponentBuilder<Blast>& r) {
    r.field("shape", &Blast::shape)
        .field("radius", &Blast::radius)
        .field("duration", &Blast::duration)
        .field("delay", &Blast::delay)
        .field("color", &Blast::color)
        .field("endColor", &Blast::endColor)
        .check([](const Blast& b, ContentCheck& c) {
            if (!(b.duration > 0)) c.Fail("duration", "must be above 0");
            if (!(b.radius > 0)) c.Fail("radius", "must be above 0");
            if (!(b.delay >= 0)) c.Fail("delay", "must not be negative");
        });
}

void Blast::Update() {
    age_ += Time::deltaTime();
}

bool Blast::Now(float* radiusNow, Color* colorNow) const {
    // With delay 0.2, duration 0.6 and age 0.5, t is 0.5 and grow 0.875; a ring of radius 3 is
    // then about 2.68 wide from its centre, its colour a quarter of the way to endColor. When
    // false is returned, the outputs are left untouched.
    float t = (age_ - delay) / duration;
    if (t < 0 || t >= 1) return false;
    // Fast out, slow to settle: most of the growth in the first third.
    float grow = 1 - (1 - t) * (1 - t) * (1 - t);
    float start = shape == BlastShape::Ring ? 0.15f : shape == BlastShape::Smoke ? 0.4f : 0.25f;
    *radiusNow = radius * (start + (1 - start) * grow);
    *colorNow = Color::Lerp(color, endColor, t * t);
    return true;
}

namespace effects {
namespace {
std::vector<BurstRecord>& Pool() {
    static std::vector<BurstRecord> pool;
    return pool;
}
}  // namespace

float BurstLifetime(BurstKind kind) {
    switch (kind) {
        case BurstKind::Sparks:
            return 0.35f;
        case BurstKind::Dust:
            return 0.6f;
        case BurstKind::Puff:
            return 0.9f;
    }
    return 0.5f;
}

void Burst(BurstKind kind, Vec3 at) {
    static std::uint32_t seeds = 0x2545f491u;
    auto& pool = Pool();
    const void* world = World::HasCurrent() ? &World::Current() : nullptr;
    float now = Time::time();
    // Finished ones (and those of other worlds, or from before a restart of the clock) go.
    std::erase_if(pool, [&](const BurstRecord& b) {
        // The world pointer is only compared, never followed, so a record may outlive its world.
        return b.world != world || now < b.born || now - b.born > BurstLifetime(b.kind);
    });
    // Records are appended in order of start, so the front one is the oldest.
    if (pool.size() >= 256) pool.erase(pool.begin());
    seeds = seeds * 1664525u + 1013904223u;
    pool.push_back({world, kind, at, now, seeds | 1u});
}

// The pool itself, not a copy: the next Burst or ClearBursts changes it under the caller.
const std::vector<BurstRecord>& Bursts() {
    return Pool();
}

void ClearBursts() {
    Pool().clear();
}
}  // namespace effects

RAGTAG_REGISTER(Aura);
void Aura::Reflect(ComponentBuilder<Aura>& r) {
    r.field("radius", &Aura::radius).field("color", &Aura::color).field("pulse", &Aura::pulse);
}

}  // namespace engine
