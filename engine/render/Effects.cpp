#include "engine/render/Effects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"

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
            if (!(p.lifetime > 0)) c.Fail("lifetime", "must be above 0");
            if (p.rate < 0) c.Fail("rate", "must not be negative");
        });
}

void ParticleSystem::Awake() {
    // Each system its own sequence; the address is as good a seed as any for looks.
    seed_ = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this) >> 4) | 1u;
    if (playOnAwake) Play();
}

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
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.lifetime; });
    if (playing_ && loop && rate > 0) {
        emitDebt_ += rate * dt;
        int n = static_cast<int>(emitDebt_);
        emitDebt_ -= static_cast<float>(n);
        Emit(n);
    } else if (!loop) {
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
    if (points_.empty() || Vec3::Distance(points_.back().position, at) > width * 0.25f)
        points_.push_back({at, 0});
    if (points_.size() > 256) points_.erase(points_.begin());
}

RAGTAG_REGISTER(Aura);
void Aura::Reflect(ComponentBuilder<Aura>& r) {
    r.field("radius", &Aura::radius).field("color", &Aura::color).field("pulse", &Aura::pulse);
}

}  // namespace engine
