#pragma once
#include <string>

#include "engine/audio/AudioClip.h"
#include "engine/core/Registry.h"

namespace game {

// The channel that plays a named sound.
enum class SoundType { SFX = 0, BGM = 1, VoiceOver = 2 };
RAGTAG_ENUM(SoundType, SFX, BGM, VoiceOver)

// The mixer group a volume call addresses.
enum class AudioVolumeType { Master = 0, SFX = 1, BGM = 2 };
RAGTAG_ENUM(AudioVolumeType, Master, SFX, BGM)

// Marker of records that editing tools show field by field; it declares nothing.
struct ICustomEditor {};

// One named sound of the audio manager's list.
class AudioData : public ICustomEditor {
    RAGTAG_RECORD(AudioData)
public:
    std::string Name;
    engine::AudioClipRef SoundClip;  // none: the entry plays nothing
    SoundType SoundTypeEnum = SoundType::SFX;
    float Volume = 1;  // 0 to 1

    AudioData() = default;
    AudioData(std::string name, engine::AudioClipRef clip, SoundType soundTypeEnum, float vol)
        : Name(std::move(name)), SoundClip(clip), SoundTypeEnum(soundTypeEnum), Volume(vol) {}
    AudioData(engine::AudioClipRef clip, SoundType soundTypeEnum, float vol)
        : SoundClip(clip), SoundTypeEnum(soundTypeEnum), Volume(vol) {}
};

}  // namespace game
