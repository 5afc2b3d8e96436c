#pragma once
// The world's audio: the backend it plays through, its enabled sources and mixers. At the end
// of every frame it hands the sources' volumes, loop flags and places and the active mixer's
// group gains and voice cap to the voice mixer, then lets the backend advance by the frame's
// unscaled time.
//
// The listener is the main camera (Camera::main): spatial sources are heard from where they
// are relative to it. The per-play variation of spatial sounds comes from the system's own
// generator, seeded the same in every world and drawn only when a spatial sound starts, so
// the same run sounds the same, and sound never draws from the game's random numbers.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Math.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"

namespace engine {

class AudioSource;

// Where the world is heard from.
struct AudioListener {
    bool present = false;  // no camera: spatial sounds play as plain ones
    Vec3 position;
    Quat rotation;
};

// How a spatial sound at a place is heard: its gain from distance, its pan from direction.
struct SpatialHearing {
    float gain = 1;
    float pan = 0;
};
// The distance law and the pan (AudioMixer): the pan is the sideways share of the direction
// from the listener, seen in its own frame (its right is +x).
SpatialHearing Hear(const AudioListener& listener, const SpatialSettings& settings, Vec3 at);

class AudioSystem : public FrameSystem {
public:
    AudioSystem();            // takes the backend installed now (Audio::backend)
    ~AudioSystem() override;  // every voice of this world stops

    AudioBackend& backend() { return *backend_; }
    VoiceMixer& mixer() { return backend_->mixer(); }
    // The mixer the groups follow: the one enabled last that is still enabled.
    AudioMixer* activeMixer() const;

    void Add(AudioSource& s);
    void Remove(AudioSource& s);
    void Add(AudioMixer& m);
    void Remove(AudioMixer& m);
    void ApplyMixer();  // pushes the active mixer's group gains and voice cap now

    // The listener as of the end of the last frame (found now when no frame has ended yet).
    const AudioListener& listener();
    // The settings of spatial sounds: the active mixer's, or the defaults without one.
    SpatialSettings spatialSettings() const;
    // The next number of the variation generator, uniform in [-1, 1).
    float NextVariation();

    void OnRender() override;

    // The system of the world c lives in; null for a template's prototype or with no world.
    static AudioSystem* Of(const Component& c);

private:
    std::shared_ptr<AudioBackend> backend_;
    std::vector<Ref<AudioSource>> sources_;
    std::vector<Ref<AudioMixer>> mixers_;  // in enable order
    AudioListener FindListener();

    Ref<Camera> camera_;
    AudioListener listener_;
    bool haveListener_ = false;
    std::uint64_t variation_ = 0x5eed5eed5eed5eedULL;
};

}  // namespace engine
