/*
 * Plays sounds from a named list through separate effects, music and voice-over sources, and sets
 * the levels of the mixer's groups. A name is looked up in the list and the entry's sound type
 * picks the source; a change of music is cross-faded over later frames. A switch turned off lowers
 * its mixer group and leaves the sources running. The setters apply a switch at once, while a
 * write through the registry only marks it and OnValidate applies it.
 */
#include "game/services/AudioManager.h"

#include <utility>

#include "engine/tween/Tween.h"

namespace game {

RAGTAG_REGISTER(AudioManager);
// PlayAudio is overloaded, so the cast below picks the by-name form for the operation.
void AudioManager::Reflect(engine::ComponentBuilder<AudioManager>& r) {
    using PlayByName = void (AudioManager::*)(const std::string&);
    // The switches register under their property names: a write from outside applies them.
    r.field("_listAudioData", &AudioManager::_listAudioData)
        .field("_audioSourceSFX", &AudioManager::_audioSourceSFX)
        .field("_audioSourceBGM", &AudioManager::_audioSourceBGM)
        .field("_audioSourceVO", &AudioManager::_audioSourceVO)
        .field("_audioMixer", &AudioManager::_audioMixer)
        .field("_audioSourceWorld", &AudioManager::_audioSourceWorld)
        .runtime("IsSFXOn", &AudioManager::_isSFXOn)
        .runtime("IsBGMOn", &AudioManager::_isBGMOn)
        .runtime("IsMasterOn", &AudioManager::_isMasterOn)
        .op("PlayAudio", static_cast<PlayByName>(&AudioManager::PlayAudio))
        .op("PauseBGM", &AudioManager::PauseBGM)
        .op("ResumeBGM", &AudioManager::ResumeBGM)
        .op("StopVoiceOver", &AudioManager::StopVoiceOver)
        .instance(&AudioManager::Instance)
        .check([](const AudioManager& m, engine::ContentCheck& c) {
            // Only these three sources are required. Without a mixer, level changes do nothing.
            if (!m._audioSourceSFX) c.Fail("_audioSourceSFX", "the effects need an audio source");
            if (!m._audioSourceBGM) c.Fail("_audioSourceBGM", "the music needs an audio source");
            if (!m._audioSourceVO) c.Fail("_audioSourceVO", "the voice-over needs an audio source");
        });
}

void AudioManager::Awake() {
    RegisterAsInstance();
}

// exchange reads the mark and clears it in one go, so an outside write is applied once and later
// calls leave the level alone.
void AudioManager::OnValidate() {
    if (std::exchange(_isSFXOn.written, false)) MuteUnMuteSound(AudioVolumeType::SFX);
    if (std::exchange(_isBGMOn.written, false)) MuteUnMuteSound(AudioVolumeType::BGM);
    if (std::exchange(_isMasterOn.written, false)) MuteUnMuteSound(AudioVolumeType::Master);
}

void AudioManager::Play(const std::string& name) {
    if (AudioManager* audio = Instance()) audio->PlayAudio(name);
}

// The first entry of that name wins, so a later duplicate is never reached. An unknown name is
// silently ignored.
void AudioManager::PlayAudio(const std::string& name) {
    for (const AudioData& entry : _listAudioData)
        if (entry.Name == name) {
            PlayAudio(entry);
            return;
        }
}

void AudioManager::PlayAt(const std::string& name, engine::Vec3 at) {
    if (AudioManager* audio = Find()) audio->PlayAudioAt(name, at);
}

// The entry's SoundTypeEnum is not looked at: whatever its channel, it plays as a one-shot at the
// given place, or through the effects source when there is no world source.
void AudioManager::PlayAudioAt(const std::string& name, engine::Vec3 at) {
    for (const AudioData& entry : _listAudioData)
        if (entry.Name == name) {
            if (!entry.SoundClip) return;
            if (_audioSourceWorld)
                _audioSourceWorld->PlayOneShotAt(entry.SoundClip, at, entry.Volume);
            else
                PlaySFX(entry);
            return;
        }
}

// The record built here is a temporary that ends with this call, which is why PlayBGM copies what
// its callbacks need.
void AudioManager::PlayAudio(engine::AudioClipRef clip, SoundType soundTypeEnum, float vol) {
    PlayAudio(AudioData(clip, soundTypeEnum, vol));
}

void AudioManager::PlayAudio(const AudioData& audioData) {
    switch (audioData.SoundTypeEnum) {
        case SoundType::SFX:
            PlaySFX(audioData);
            break;
        case SoundType::BGM:
            PlayBGM(audioData);
            break;
        case SoundType::VoiceOver:
            PlayVoiceOver(audioData);
            break;
    }
}

void AudioManager::PlaySFX(const AudioData& audioData) {
    if (!audioData.SoundClip || !_audioSourceSFX) return;
    _audioSourceSFX->PlayOneShot(audioData.SoundClip, audioData.Volume);
}

// One source carries the voice-over, so a new line takes the place of the clip set before.
void AudioManager::PlayVoiceOver(const AudioData& audioData) {
    if (!audioData.SoundClip || !_audioSourceVO) return;
    _audioSourceVO->clip = audioData.SoundClip;
    _audioSourceVO->volume = audioData.Volume;
    _audioSourceVO->Play();
}

// With nothing playing the clip starts at once; the same clip is left running, without a restart
// or a new volume; another clip is cross-faded. An entry without a clip changes nothing, so it
// cannot be used to stop the music.
void AudioManager::PlayBGM(const AudioData& audioData) {
    if (!audioData.SoundClip || !_audioSourceBGM) return;
    engine::AudioSource& bgm = *_audioSourceBGM;
    if (!bgm.isPlaying()) {
        bgm.volume = audioData.Volume;
        bgm.clip = audioData.SoundClip;
        bgm.Play();
        return;
    }
    if (bgm.clip == audioData.SoundClip) return;

    // Cross-fade: the old piece out to silence, then the new one in to the level the group
    // had. The callbacks run in later frames, so they reach the manager through a handle.
    float vol = 0;
    // The level read here is the one the new piece fades in to. Without a mixer it stays 0 and the
    // fades only delay the change of clip.
    if (_audioMixer) _audioMixer->GetFloat(BGM_VOLUME, vol);
    engine::Ref<AudioManager> self(this);
    const AudioData next = audioData;
    engine::Tweens::Value(&entity(), vol, -80, BGM_TRANSITION_DELAY,
                          [self](float v) {
                              if (self) self->SetMixerFloat(BGM_VOLUME, v);
                          })
        .SetEase(engine::Ease::Linear)
        .OnComplete([self, next, vol]() mutable {
            AudioManager* m = self.get();
            if (!m) return;
            // Music may have been switched off during the fade-out. The second fade then runs from
            // -80 to -80, so the new piece starts but is not heard.
            if (!m->IsBGMOn()) vol = -80;
            m->SetMixerFloat(BGM_VOLUME, -80);
            if (engine::AudioSource* src = m->_audioSourceBGM.get()) {
                src->Stop();
                src->volume = next.Volume;
                src->clip = next.SoundClip;
                src->Play();
            }
            engine::Tweens::Value(&m->entity(), -80, vol, BGM_TRANSITION_DELAY,
                                  [self](float v) {
                                      if (self) self->SetMixerFloat(BGM_VOLUME, v);
                                  })
                .SetEase(engine::Ease::Linear)
                .OnComplete([self, vol] {
                    if (self) self->SetMixerFloat(BGM_VOLUME, vol);
                });
        });
}

void AudioManager::PauseBGM() {
    if (_audioSourceBGM) _audioSourceBGM->Pause();
}

void AudioManager::ResumeBGM() {
    if (_audioSourceBGM) _audioSourceBGM->UnPause();
}

void AudioManager::StopVoiceOver() {
    if (_audioSourceVO && _audioSourceVO->isPlaying()) _audioSourceVO->Stop();
}

void AudioManager::SetMixerFloat(const char* parameter, float value) {
    if (_audioMixer) _audioMixer->SetFloat(parameter, value);
}

// Maps 0 to 1 linearly onto -max to 0: full volume gives 0 whatever the max, and with a max of 80,
// say, 0.25 would give 20 - 80 = -60. Input outside the range is clamped first.
void AudioManager::SetVolume(AudioVolumeType audioVolType, float volume) {
    const char* parameter = nullptr;
    float max = 0;
    switch (audioVolType) {
        case AudioVolumeType::BGM:
            parameter = BGM_VOLUME;
            max = MAX_BGM_VOLUME;
            break;
        case AudioVolumeType::SFX:
            parameter = SFX_VOLUME;
            max = MAX_SFX_VOLUME;
            break;
        case AudioVolumeType::Master:
            parameter = MASTER_VOLUME;
            max = MAX_MASTER_VOLUME;
            break;
    }
    volume = engine::Clamp01(volume);
    if (parameter && _audioMixer) _audioMixer->SetFloat(parameter, volume * max - max);
}

// Goes to one end or the other: switching on sets the full level, so a level set earlier through
// SetVolume is not restored.
void AudioManager::MuteUnMuteSound(AudioVolumeType audioType) {
    switch (audioType) {
        case AudioVolumeType::Master:
            SetVolume(AudioVolumeType::Master, IsMasterOn() ? 1 : 0);
            break;
        case AudioVolumeType::SFX:
            SetVolume(AudioVolumeType::SFX, IsSFXOn() ? 1 : 0);
            break;
        case AudioVolumeType::BGM:
            SetVolume(AudioVolumeType::BGM, IsBGMOn() ? 1 : 0);
            break;
    }
}

// Sets on but not written, since the level is applied right here and OnValidate need not repeat
// it.
void AudioManager::SetIsSFXOn(bool value) {
    _isSFXOn.on = value;
    MuteUnMuteSound(AudioVolumeType::SFX);
}

void AudioManager::SetIsBGMOn(bool value) {
    _isBGMOn.on = value;
    MuteUnMuteSound(AudioVolumeType::BGM);
}

void AudioManager::SetIsMasterOn(bool value) {
    _isMasterOn.on = value;
    MuteUnMuteSound(AudioVolumeType::Master);
}

}  // namespace game

namespace engine {

namespace {

// A bool as content and the driver write it, noting writes from outside.
class AudioSwitchDesc final : public TypeDesc {
public:
    // Presents the switch as a plain bool, so the written mark stays out of its text form.
    AudioSwitchDesc() : TypeDesc(Kind::Bool, "bool") {}
    std::string Format(const void* v) const override {
        return BuiltinDesc<bool>().Format(&static_cast<const game::AudioSwitch*>(v)->on);
    }
    bool Parse(void* v, std::string_view text, std::string* error) const override {
        auto* s = static_cast<game::AudioSwitch*>(v);
        // Text that does not parse leaves the mark as it was, so a failed write does not make
        // OnValidate act.
        if (!BuiltinDesc<bool>().Parse(&s->on, text, error)) return false;
        s->written = true;
        return true;
    }
    // The starting value from content; applying it waits for the first write.
    void Load(void* v, const Json& json, LoadContext& ctx) const override {
        BuiltinDesc<bool>().Load(&static_cast<game::AudioSwitch*>(v)->on, json, ctx);
    }
    void Copy(void* dst, const void* src, const CloneContext&) const override {
        // Only the value is copied, not the mark, so a write still waiting on the source is not
        // applied on the copy.
        static_cast<game::AudioSwitch*>(dst)->on = static_cast<const game::AudioSwitch*>(src)->on;
    }
};

}  // namespace

// Supplies the descriptor for AudioSwitch fields. The single static instance is built on first use
// and lasts until the program ends, so the returned reference stays valid.
template <>
const TypeDesc& BuiltinDesc<game::AudioSwitch>() {
    static AudioSwitchDesc d;
    return d;
}

}  // namespace engine
