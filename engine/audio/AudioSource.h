#pragma once
// A sound emitter: one clip played with Play (looping or not; Pause, UnPause, Stop, time),
// plus any number of overlapping one-shots (PlayOneShot). Its output names a mixer group
// ("Master", "SFX", "BGM"; empty: straight to the device). Volume and loop may be written at
// any time: they reach the sound at the end of the frame. Disabling or destroying the source
// stops everything it plays.
//
// A spatial source is a sound of the scene: heard from where it is (quieter with distance
// from the listener and panned to its side, AudioSystem), a little different in pitch and
// level at every play, and one of the capped voices (VoiceMixer). Its one-shots follow it as
// it moves, except those started at a fixed place (PlayOneShotAt).
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/VoiceMixer.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

struct AudioListener;
struct SpatialSettings;

class AudioSource : public Component {
    RAGTAG_COMPONENT(AudioSource)
public:
    AudioClipRef clip;
    float volume = 1;  // 0 to 1
    bool loop = false;
    bool playOnAwake = false;  // plays the clip whenever the source becomes enabled
    std::string output;        // the mixer group
    bool spatial = false;      // a sound of the scene (above)
    float pitch = 1;           // playback speed and pitch, 0.25 to 4 (before any variation)

    // Written by the source: the clip that last started sounding here (Play or a one-shot),
    // for tools and scripts.
    AudioClipRef lastPlayed;

    // Starts the clip from the beginning, cutting off what Play started before. Nothing
    // without a clip, or while the source is not active and enabled.
    void Play();
    void Stop();  // the clip and every one-shot
    void Pause();
    void UnPause();
    // The clip started with Play sounds now (not paused, not ended); one-shots do not count.
    bool isPlaying() const;
    // Seconds into the clip started with Play (0 when it is not playing or paused).
    float time() const;
    // The clip once, over whatever the source already plays, at volume × volumeScale.
    void PlayOneShot(const AudioClipRef& oneShot, float volumeScale = 1);
    // The same, heard from a fixed place in the world however the source moves.
    void PlayOneShotAt(const AudioClipRef& oneShot, Vec3 at, float volumeScale = 1);

    void OnEnable() override;
    void OnDisable() override;

    // Called by the audio system at the end of every frame.
    void Sync(VoiceMixer& mixer, const AudioListener& listener, const SpatialSettings& settings);

private:
    // A voice this source started, with what its gain and place are made of.
    struct Sounding {
        VoiceId voice;
        float scale = 1;      // the volume scale asked for
        float variation = 1;  // this play's own level factor (spatial sources)
        bool pinned = false;  // heard from `at`, not from the source
        Vec3 at;
    };
    VoiceMixer* Mixer() const;
    int Bus() const;
    float Gain(float scale) const;
    void StopAll(VoiceMixer& mixer);
    Sounding StartVoice(VoiceMixer& m, const AudioClip& c, float scale, bool loop, const Vec3* at);
    void Apply(VoiceMixer& m, const Sounding& s, const AudioListener& listener,
               const SpatialSettings& settings) const;

    Sounding main_;
    std::vector<Sounding> oneShots_;
};

}  // namespace engine
