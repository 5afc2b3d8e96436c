#pragma once
// The mixer: a component (the audio manager's template carries it) with three groups, Master,
// and SFX and BGM feeding Master, and one exposed float parameter per group in decibels:
// "MasterVol", "SFXVol", "BGMVol" (0 full level, -80 silence; gain = 10^(dB/20), -80 or less
// gives 0). Sources name their group by name (AudioSource::output); one mixer is active at a
// time, the one enabled last, and with none every group plays at full level.
#include <string>
#include <string_view>

#include "engine/core/Registry.h"

namespace engine {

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
