#pragma once
// A sound emitter: one clip played with Play (looping or not; Pause, UnPause, Stop, time),
// plus any number of overlapping one-shots (PlayOneShot). Its output names a mixer group
// ("Master", "SFX", "BGM"; empty: straight to the device). Volume and loop may be written at
// any time: they reach the sound at the end of the frame. Disabling or destroying the source
// stops everything it plays.
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/VoiceMixer.h"
#include "engine/core/Registry.h"

namespace engine {

class AudioSource : public Component {
    RAGTAG_COMPONENT(AudioSource)
public:
    AudioClipRef clip;
    float volume = 1;  // 0 to 1
    bool loop = false;
    bool playOnAwake = false;  // plays the clip whenever the source becomes enabled
    std::string output;        // the mixer group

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

    void OnEnable() override;
    void OnDisable() override;

    // Called by the audio system at the end of every frame.
    void Sync(VoiceMixer& mixer);

private:
    struct OneShot {
        VoiceId voice;
        float scale;
    };
    VoiceMixer* Mixer() const;
    int Bus() const;
    float Gain(float scale) const;
    void StopAll(VoiceMixer& mixer);

    VoiceId main_;
    std::vector<OneShot> oneShots_;
};

}  // namespace engine
