/*
 * Plays one main voice and a list of one-shots per source on the AudioSystem's voice mixer. Play
 * and the one-shot calls go through StartVoice, which settles pitch, gain, pan and bus and returns
 * a Sounding holding what is needed to work the gain out again. Sync then sends current settings
 * to the voices still active and forgets the ended ones. Without an AudioSystem there is no mixer,
 * and these calls do nothing.
 */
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
        .field("spatial", &AudioSource::spatial)
        .field("pitch", &AudioSource::pitch)
        .runtime("lastPlayed", &AudioSource::lastPlayed)
        .op("Play", &AudioSource::Play)
        .op("Stop", &AudioSource::Stop)
        .op("Pause", &AudioSource::Pause)
        .op("UnPause", &AudioSource::UnPause)
        .check([](const AudioSource& s, ContentCheck& c) {
            if (!(s.volume >= 0 && s.volume <= 1))
                c.Fail("volume", "expected a volume from 0 to 1");
            if (!(s.pitch >= 0.25f && s.pitch <= 4))
                c.Fail("pitch", "expected a pitch from 0.25 to 4");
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
    // A name that matches no group falls back to the device bus, so the sound is still heard but
    // bypasses the group levels.
    return g < 0 ? 0 : g + 1;
}

// Volume is held to 0 to 1, but the scale has no upper limit: volume 0.5 with scale 3 gives 1.5. A
// non-finite volume, or a scale that is negative or not finite, gives silence.
float AudioSource::Gain(float scale) const {
    float v = std::isfinite(volume) ? Clamp01(volume) : 0.0f;
    return v * (std::isfinite(scale) && scale > 0 ? scale : 0.0f);
}

// Starts a voice with its full gain and pan already set, so it sounds right before the first Sync.
// A non-null `at` is copied and pins the sound there; it affects only spatial sources.
AudioSource::Sounding AudioSource::StartVoice(VoiceMixer& m, const AudioClip& c, float scale,
                                              bool loop, const Vec3* at) {
    Sounding s;
    s.scale = scale;
    if (at) {
        s.pinned = true;
        s.at = *at;
    }
    VoiceParams p;
    p.bus = Bus();
    p.loop = loop;
    p.owner = AudioSystem::Of(*this);
    p.pitch = pitch;
    AudioSystem* sys = AudioSystem::Of(*this);
    if (spatial && sys) {
        const SpatialSettings settings = sys->spatialSettings();
        // Two draws per play, always in this order: the same plays vary the same way.
        const float pitchDraw = sys->NextVariation(), levelDraw = sys->NextVariation();
        // With the default shares, a draw of 1 raises the pitch by 5% and a draw of -1 lowers it
        // by 5%. The level draw is mapped to one side only: -1 keeps factor 1, and 1 gives 1 - 0.2
        // * 0.5 * 2 = 0.8.
        p.pitch *= 1 + settings.pitchVariation * pitchDraw;
        s.variation = 1 - settings.volumeVariation * 0.5f * (levelDraw + 1);
        p.capped = true;
        const SpatialHearing h =
            Hear(sys->listener(), settings, s.pinned ? s.at : transform().position());
        p.gain = Gain(scale) * s.variation * h.gain;
        p.pan = h.pan;
    } else {
        p.gain = Gain(scale);
    }
    s.voice = m.Play(c, p);
    return s;
}

// Reuses the variation stored at the start; drawing again here would make the level jump at every
// frame. Pitch is not sent again, so a new pitch value is heard from the next play on.
void AudioSource::Apply(VoiceMixer& m, const Sounding& s, const AudioListener& listener,
                        const SpatialSettings& settings) const {
    if (!spatial) {
        m.SetGain(s.voice, Gain(s.scale));
        // Centres the voice again in case the source was spatial when it started.
        m.SetPan(s.voice, 0);
        return;
    }
    const SpatialHearing h = Hear(listener, settings, s.pinned ? s.at : transform().position());
    m.SetGain(s.voice, Gain(s.scale) * s.variation * h.gain);
    m.SetPan(s.voice, h.pan);
}

void AudioSource::Play() {
    VoiceMixer* m = Mixer();
    if (!m || !clip || !isActiveAndEnabled()) return;
    // Only the previous main voice is cut off; one-shots go on sounding.
    m->Stop(main_.voice);
    main_ = StartVoice(*m, *clip.clip, 1, loop, nullptr);
    lastPlayed = clip;
}

void AudioSource::StopAll(VoiceMixer& m) {
    m.Stop(main_.voice);
    main_ = {};
    for (const Sounding& s : oneShots_) m.Stop(s.voice);
    oneShots_.clear();
}

void AudioSource::Stop() {
    if (VoiceMixer* m = Mixer()) StopAll(*m);
}

void AudioSource::Pause() {
    // Acts on the main voice alone, so one-shots keep playing through a pause.
    if (VoiceMixer* m = Mixer()) m->SetPaused(main_.voice, true);
}

void AudioSource::UnPause() {
    if (VoiceMixer* m = Mixer()) m->SetPaused(main_.voice, false);
}

bool AudioSource::isPlaying() const {
    VoiceMixer* m = Mixer();
    return m && m->IsActive(main_.voice) && !m->IsPaused(main_.voice);
}

float AudioSource::time() const {
    VoiceMixer* m = Mixer();
    return m ? static_cast<float>(m->Time(main_.voice)) : 0.0f;
}

void AudioSource::PlayOneShot(const AudioClipRef& oneShot, float volumeScale) {
    VoiceMixer* m = Mixer();
    if (!m || !oneShot || !isActiveAndEnabled()) return;
    // Ended voices are dropped before each addition, so many one-shots within a frame do not pile
    // up until Sync.
    std::erase_if(oneShots_, [&](const Sounding& s) { return !m->IsActive(s.voice); });
    // The loop flag is passed as false whatever the field says, so a one-shot ends by itself.
    Sounding s = StartVoice(*m, *oneShot.clip, volumeScale, false, nullptr);
    // A play that got no voice leaves nothing to track.
    if (s.voice) oneShots_.push_back(s);
    lastPlayed = oneShot;
}

void AudioSource::PlayOneShotAt(const AudioClipRef& oneShot, Vec3 at, float volumeScale) {
    VoiceMixer* m = Mixer();
    if (!m || !oneShot || !isActiveAndEnabled()) return;
    std::erase_if(oneShots_, [&](const Sounding& s) { return !m->IsActive(s.voice); });
    // StartVoice copies the position, so passing the address of this parameter is fine.
    Sounding s = StartVoice(*m, *oneShot.clip, volumeScale, false, &at);
    if (s.voice) oneShots_.push_back(s);
    lastPlayed = oneShot;
}

void AudioSource::OnEnable() {
    if (AudioSystem* s = AudioSystem::Of(*this)) s->Add(*this);
    if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
    if (AudioSystem* s = AudioSystem::Of(*this)) {
        // Voices are stopped before the source leaves the system; after Remove, no Sync would
        // update them.
        StopAll(s->mixer());
        s->Remove(*this);
    }
}

void AudioSource::Sync(VoiceMixer& m, const AudioListener& listener,
                       const SpatialSettings& settings) {
    // Looked up once per frame, so a changed output moves sounds that are already playing to the
    // new group.
    const int bus = Bus();
    if (m.IsActive(main_.voice)) {
        Apply(m, main_, listener, settings);
        m.SetLoop(main_.voice, loop);
        m.SetBus(main_.voice, bus);
    } else {
        // Forgets the ended voice and its scale, so the next frames start from an empty handle.
        main_ = {};
    }
    // Pruned first, so the loop below touches only voices that still sound.
    std::erase_if(oneShots_, [&](const Sounding& s) { return !m.IsActive(s.voice); });
    for (const Sounding& s : oneShots_) {
        Apply(m, s, listener, settings);
        m.SetBus(s.voice, bus);
    }
}

}  // namespace engine
