#pragma once
// The world's audio: the backend it plays through, its enabled sources and mixers. At the end
// of every frame it hands the sources' volumes and loop flags and the active mixer's group
// gains to the voice mixer, then lets the backend advance by the frame's unscaled time.
#include <memory>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/core/World.h"

namespace engine {

class AudioSource;
class AudioMixer;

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
    void ApplyMixer();  // pushes the active mixer's group gains to the buses now

    void OnRender() override;

    // The system of the world c lives in; null for a template's prototype or with no world.
    static AudioSystem* Of(const Component& c);

private:
    std::shared_ptr<AudioBackend> backend_;
    std::vector<Ref<AudioSource>> sources_;
    std::vector<Ref<AudioMixer>> mixers_;  // in enable order
};

}  // namespace engine
