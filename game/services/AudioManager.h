#pragma once
#include <string>
#include <vector>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Registry.h"
#include "game/services/AudioData.h"
#include "game/services/Singleton.h"

namespace game {

// A switch of the audio manager. Its registered field notes every write from outside (the
// automation driver's `set`), so the manager applies exactly the switch that was written,
// even when the value did not change.
struct AudioSwitch {
    bool on = true;
    bool written = false;
};

// Plays every sound that is not a unit's own: effects as overlapping one-shots, music with a
// cross-fade when the piece changes, voice-over on its own source; and turns the mixer's
// groups on and off. Its clip list, sources and mixer come from Managers/AudioManager.
// Beside those, a named effect can be heard from a place in the battle (a unit's fall or its
// last cry): a one-shot of its spatial source, `_audioSourceWorld`, pinned to that place.
class AudioManager : public Singleton<AudioManager> {
    RAGTAG_COMPONENT(AudioManager)
public:
    static constexpr const char* MASTER_VOLUME = "MasterVol";
    static constexpr float MAX_MASTER_VOLUME = 80;
    static constexpr const char* SFX_VOLUME = "SFXVol";
    static constexpr float MAX_SFX_VOLUME = 80;
    static constexpr const char* BGM_VOLUME = "BGMVol";
    static constexpr float MAX_BGM_VOLUME = 80;
    static constexpr float BGM_TRANSITION_DELAY = 1;  // seconds, each half of the cross-fade

    void Awake() override;
    // Registry writes of the switches land here.
    void OnValidate() override;

    void PlayAudio(const std::string& name);
    // The named clip on the game's audio manager; nothing when there is none.
    static void Play(const std::string& name);
    void PlayAudio(engine::AudioClipRef clip, SoundType soundTypeEnum, float vol);
    void PlayAudio(const AudioData& audioData);
    // The named effect heard from `at` (through the SFX group); without a spatial source,
    // as a plain effect. Nothing for an unknown name or an entry without a clip.
    void PlayAudioAt(const std::string& name, engine::Vec3 at);
    // The same on the game's audio manager if there is one; never makes one (units call it
    // in tests that have none, and a sound must not add an entity to a battle).
    static void PlayAt(const std::string& name, engine::Vec3 at);
    void PauseBGM();
    void ResumeBGM();
    void StopVoiceOver();
    void SetVolume(AudioVolumeType audioVolType, float volume);
    void MuteUnMuteSound(AudioVolumeType audioType);

    bool IsSFXOn() const { return _isSFXOn.on; }
    void SetIsSFXOn(bool value);
    bool IsBGMOn() const { return _isBGMOn.on; }
    void SetIsBGMOn(bool value);
    bool IsMasterOn() const { return _isMasterOn.on; }
    void SetIsMasterOn(bool value);

    const std::vector<AudioData>& ListAudioData() const { return _listAudioData; }
    engine::AudioSource* AudioSourceSFX() const { return _audioSourceSFX.get(); }
    engine::AudioSource* AudioSourceBGM() const { return _audioSourceBGM.get(); }
    engine::AudioSource* AudioSourceVO() const { return _audioSourceVO.get(); }
    engine::AudioSource* AudioSourceWorld() const { return _audioSourceWorld.get(); }
    engine::AudioMixer* AudioMixer() const { return _audioMixer.get(); }

private:
    void PlaySFX(const AudioData& audioData);
    void PlayVoiceOver(const AudioData& audioData);
    void PlayBGM(const AudioData& audioData);
    void SetMixerFloat(const char* parameter, float value);

    std::vector<AudioData> _listAudioData;
    engine::Ref<engine::AudioSource> _audioSourceSFX;
    engine::Ref<engine::AudioSource> _audioSourceBGM;
    engine::Ref<engine::AudioSource> _audioSourceVO;
    engine::Ref<engine::AudioMixer> _audioMixer;
    engine::Ref<engine::AudioSource> _audioSourceWorld;  // spatial; optional
    AudioSwitch _isSFXOn;
    AudioSwitch _isBGMOn;
    AudioSwitch _isMasterOn;
};

}  // namespace game

namespace engine {
template <>
const TypeDesc& BuiltinDesc<game::AudioSwitch>();
}
