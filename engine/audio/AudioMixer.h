#pragma once
// The mixer: a component (the audio manager's template carries it) with three groups, Master,
// and SFX and BGM feeding Master, and one exposed float parameter per group in decibels:
// "MasterVol", "SFXVol", "BGMVol" (0 full level, -80 silence; gain = 10^(dB/20), -80 or less
// gives 0). Sources name their group by name (AudioSource::output); one mixer is active at a
// time, the one enabled last, and with none every group plays at full level.
//
// It also holds how the scene's own sounds (spatial sources, AudioSource::spatial) are heard:
// their distance law, their per-play variation and the cap on how many sound at once.
#include <string>
#include <string_view>

#include "engine/core/Registry.h"

namespace engine {

// How spatial sounds are heard (the fields of the same names on AudioMixer).
struct SpatialSettings {
    float minDistance = 15;
    float maxDistance = 150;
    float pitchVariation = 0.05f;
    float volumeVariation = 0.2f;
    int maxSpatialVoices = 12;
};

// 10^(dB/20); -80 dB or less (and NaN) is silence, and +20 dB the most.
float DecibelsToGain(float db);

class AudioMixer : public Component {
    RAGTAG_COMPONENT(AudioMixer)
public:
    static constexpr float kSilentDb = -80;
    static constexpr float kMaxDb = 20;
    static constexpr int kGroupCount = 3;
    enum Group { kMaster = 0, kSFX = 1, kBGM = 2 };

    // Exposed parameters, in dB (content sets the starting levels).
    float MasterVol = 0;
    float SFXVol = 0;
    float BGMVol = 0;

    // Spatial sounds: full level within minDistance of the listener, then falling as
    // minDistance / distance down to maxDistance, and no further beyond it.
    float minDistance = SpatialSettings{}.minDistance;
    float maxDistance = SpatialSettings{}.maxDistance;
    // Each play of a spatial sound is a little different: its pitch by up to ± this share,
    // its level by up to this share below the one asked for.
    float pitchVariation = SpatialSettings{}.pitchVariation;
    float volumeVariation = SpatialSettings{}.volumeVariation;
    // The most spatial voices that sound at once (VoiceMixer's cap).
    int maxSpatialVoices = SpatialSettings{}.maxSpatialVoices;
    SpatialSettings spatial() const {
        return {minDistance, maxDistance, pitchVariation, volumeVariation, maxSpatialVoices};
    }

    // False for an unknown parameter name or a non-finite value.
    bool SetFloat(std::string_view name, float value);
    bool GetFloat(std::string_view name, float& value) const;

    // The gain a sound routed to the group gets: its own parameter times its parents'.
    float GroupGain(int group) const;
    static int FindGroup(std::string_view name);  // -1 when there is no such group
    static const char* GroupName(int group);

    void OnEnable() override;
    void OnDisable() override;

private:
    float* Parameter(std::string_view name);
    float GroupDb(int group) const;
};

}  // namespace engine
