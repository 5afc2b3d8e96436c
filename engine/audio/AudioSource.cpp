#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Entity.h"

namespace engine {

RAGTAG_REGISTER(AudioSource);
void AudioSource::Reflect(ComponentBuilder<AudioSource>& r) {
    r.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("output", &AudioSource::output)
        .runtime("lastPlayed", &AudioSource::lastPlayed)
        .op("Play", &AudioSource::Play)
        .op("Stop", &AudioSource::Stop)
        .op("Pause", &AudioSource::Pause)
        .op("UnPause", &AudioSource::UnPause)
        .check([](const AudioSource& s, ContentCheck& c) {
            if (!(s.volume >= 0 && s.volume <= 1))
                c.Fail("volume", "expected a volume from 0 to 1");
            if (!s.output.empty() && AudioMixer::FindGroup(s.output) < 0)
                c.Fail("output", "no mixer group '" + s.output + "' (Master, SFX or BGM)");
        });
}

VoiceMixer* AudioSource::Mixer() const {
    AudioSystem* s = AudioSystem::Of(*this);
    return s ? &s->mixer() : nullptr;
}

// Bus 0 is the device itself; group g plays on bus g + 1.
int AudioSource::Bus() const {
    if (output.empty()) return 0;
    int g = AudioMixer::FindGroup(output);
    return g < 0 ? 0 : g + 1;
}

float AudioSource::Gain(float scale) const {
    float v = std::isfinite(volume) ? Clamp01(volume) : 0.0f;
    return v * (std::isfinite(scale) && scale > 0 ? scale : 0.0f);
}

void AudioSource::Play() {
    VoiceMixer* m = Mixer();
    if (!m || !clip || !isActiveAndEnabled()) return;
    m->Stop(main_);
    main_ = m->Play(*clip.clip, Gain(1), Bus(), loop, AudioSystem::Of(*this));
    lastPlayed = clip;
}

void AudioSource::StopAll(VoiceMixer& m) {
    m.Stop(main_);
    main_ = {};
    for (const OneShot& s : oneShots_) m.Stop(s.voice);
    oneShots_.clear();
}

void AudioSource::Stop() {
    if (VoiceMixer* m = Mixer()) StopAll(*m);
}

void AudioSource::Pause() {
    if (VoiceMixer* m = Mixer()) m->SetPaused(main_, true);
}

void AudioSource::UnPause() {
    if (VoiceMixer* m = Mixer()) m->SetPaused(main_, false);
}

bool AudioSource::isPlaying() const {
    VoiceMixer* m = Mixer();
    return m && m->IsActive(main_) && !m->IsPaused(main_);
}

float AudioSource::time() const {
    VoiceMixer* m = Mixer();
    return m ? static_cast<float>(m->Time(main_)) : 0.0f;
}

void AudioSource::PlayOneShot(const AudioClipRef& oneShot, float volumeScale) {
    VoiceMixer* m = Mixer();
    if (!m || !oneShot || !isActiveAndEnabled()) return;
    std::erase_if(oneShots_, [&](const OneShot& s) { return !m->IsActive(s.voice); });
    VoiceId v = m->Play(*oneShot.clip, Gain(volumeScale), Bus(), false, AudioSystem::Of(*this));
    if (v) oneShots_.push_back({v, volumeScale});
    lastPlayed = oneShot;
}

void AudioSource::OnEnable() {
    if (AudioSystem* s = AudioSystem::Of(*this)) s->Add(*this);
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
    if (AudioSystem* s = AudioSystem::Of(*this)) {
        StopAll(s->mixer());
        s->Remove(*this);
    }
}

void AudioSource::Sync(VoiceMixer& m) {
    const int bus = Bus();
    if (m.IsActive(main_)) {
        m.SetGain(main_, Gain(1));
        m.SetLoop(main_, loop);
        m.SetBus(main_, bus);
    } else {
        main_ = {};
    }
    std::erase_if(oneShots_, [&](const OneShot& s) { return !m.IsActive(s.voice); });
    for (const OneShot& s : oneShots_) {
        m.SetGain(s.voice, Gain(s.scale));
        m.SetBus(s.voice, bus);
    }
}

}  // namespace engine
