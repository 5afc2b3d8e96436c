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

// A shape that grows and fades once: a blast's fireball, its shockwave ring on the ground, or
// its smoke. Its clock runs with the game's time from the moment it wakes.
enum class BlastShape { Fireball, Ring, Smoke };
RAGTAG_ENUM(BlastShape, Fireball, Ring, Smoke)

class Blast : public Component {
    RAGTAG_COMPONENT(Blast)
public:
    BlastShape shape = BlastShape::Fireball;
    float radius = 3;       // at the end of the growth, metres
    float duration = 0.6f;  // seconds from nothing to gone
    float delay = 0;        // seconds before it shows
    Color color{1, 0.8f, 0.35f, 0.95f};
    Color endColor{0.5f, 0.2f, 0.1f, 0};

    void Update() override;
    float age() const { return age_; }
    // Radius and colour at the current age; false while it is not showing.
    bool Now(float* radiusNow, Color* colorNow) const;

private:
    float age_ = 0;
};

// Short bursts of dots that need no entity: a hit's sparks, a death's puff. They live in one
// pool per process, keyed by the world that started them, and are drawn from their start time
// and a seed (no simulation), so they cost nothing between frames and never touch a battle.
enum class BurstKind { Sparks, Dust, Puff };
namespace effects {
struct BurstRecord {
    const void* world = nullptr;
    BurstKind kind = BurstKind::Sparks;
    Vec3 at;
    float born = 0;  // game time
    std::uint32_t seed = 1;
};
void Burst(BurstKind kind, Vec3 at);
const std::vector<BurstRecord>& Bursts();
// How long a burst of this kind shows, seconds.
float BurstLifetime(BurstKind kind);
void ClearBursts();
}  // namespace effects

// A glowing disc on the ground under the entity that breathes in size and brightness.
class Aura : public Component {
    RAGTAG_COMPONENT(Aura)
public:
    float radius = 1.5f;
    Color color{0.5f, 0.3f, 1, 0.45f};
    float pulse = 1.2f;  // breaths a second
};

}  // namespace engine
