#pragma once
// Visual effects as components: particle bursts (hits, blasts, spawns), trails behind moving
// things (thrown weapons) and auras on the ground (spells). They simulate on the CPU with the
// frame time and their own random numbers (never the game's generator, so effects cannot
// change a battle); the renderer draws what they hold.
#include <cstdint>
#include <vector>
#include "engine/render/TrailRenderer.h"

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

struct Particle {
    Vec3 position, velocity;
    float age = 0, lifetime = 1;
};

class ParticleSystem : public Component {
    RAGTAG_COMPONENT(ParticleSystem)
public:
    Color color{1, 0.8f, 0.3f, 1};
    Color endColor{1, 0.3f, 0.1f, 0};  // what a particle fades to at the end of its life
    int burstCount = 24;               // particles per Play
    float lifetime = 0.8f;             // seconds, each particle varies by ±25%
    float speed = 4;                   // metres a second, in random directions
    float size = 0.25f;                // metres across at birth; shrinks to half
    float gravity = -6;                // metres a second squared along y
    float rate = 0;                    // particles a second while playing (0: bursts only)
    bool playOnAwake = true;
    bool loop = false;  // keep emitting at `rate` until Stop

    void Awake() override;
    void Update() override;
    void Play();  // one burst, and emission at `rate` when looping
    void Stop();  // no new particles; the living ones finish

    bool isPlaying() const { return playing_; }
    const std::vector<Particle>& particles() const { return particles_; }
    static constexpr std::size_t kMaxParticles = 2000;

private:
    void Emit(int n);
    float Random01();

    std::vector<Particle> particles_;
    bool playing_ = false;
    float emitDebt_ = 0;
    std::uint32_t seed_ = 0;
};

// A glowing disc on the ground under the entity that breathes in size and brightness.
class Aura : public Component {
    RAGTAG_COMPONENT(Aura)
public:
    float radius = 1.5f;
    Color color{0.5f, 0.3f, 1, 0.45f};
    float pulse = 1.2f;  // breaths a second
};

}  // namespace engine
