/*
 * Keeps the decibel level of each mixer group and turns it into the linear gain its sounds get.
 * The table kGroups ties each group to its parent, its parameter name and the field holding its
 * level; the content check, the access by name and the gain calculation all work from it.
 * GroupGain walks from a group up to the root, multiplying the gains on the way. Enabling and
 * disabling add the mixer to and remove it from the AudioSystem.
 */
#include "engine/audio/AudioMixer.h"

#include <cmath>
#include <string>

#include "engine/audio/AudioSystem.h"
#include "engine/audio/VoiceMixer.h"

namespace engine {

namespace {

struct GroupDef {
    const char* name;
    int parent;  // -1: feeds the device
    const char* parameter;
    float AudioMixer::*level;
};
// Indexed by the Group enum, so rows must keep its order. Parent links must end at -1 without a
// cycle, or GroupGain would not finish.
const GroupDef kGroups[AudioMixer::kGroupCount] = {
    {"Master", -1, "MasterVol", &AudioMixer::MasterVol},
    {"SFX", AudioMixer::kMaster, "SFXVol", &AudioMixer::SFXVol},
    {"BGM", AudioMixer::kMaster, "BGMVol", &AudioMixer::BGMVol},
};

}  // namespace

float DecibelsToGain(float db) {
    // Written as a negated comparison so that NaN also gives silence. -80 gives exactly 0, not the
    // 0.0001 of the formula; -20 gives 0.1, and the cap of 20 gives 10.
    if (!(db > AudioMixer::kSilentDb)) return 0.0f;
    if (db > AudioMixer::kMaxDb) db = AudioMixer::kMaxDb;
    return std::pow(10.0f, db / 20.0f);
}

RAGTAG_REGISTER(AudioMixer);
void AudioMixer::Reflect(ComponentBuilder<AudioMixer>& r) {
    r.field("MasterVol", &AudioMixer::MasterVol)
        .field("SFXVol", &AudioMixer::SFXVol)
        .field("BGMVol", &AudioMixer::BGMVol)
        .field("minDistance", &AudioMixer::minDistance)
        .field("maxDistance", &AudioMixer::maxDistance)
        .field("pitchVariation", &AudioMixer::pitchVariation)
        .field("volumeVariation", &AudioMixer::volumeVariation)
        .field("maxSpatialVoices", &AudioMixer::maxSpatialVoices)
        .check([](const AudioMixer& m, ContentCheck& c) {
            // The range checks here are negated comparisons, so a NaN fails them too.
            for (const GroupDef& g : kGroups) {
                float v = m.*g.level;
                if (!(v >= kSilentDb && v <= kMaxDb))
                    c.Fail(g.parameter, "expected a level from -80 to 20 dB");
            }
            if (!(m.minDistance > 0 && m.minDistance <= 10000))
                c.Fail("minDistance", "expected a distance above 0 m");
            if (!(m.maxDistance >= m.minDistance && m.maxDistance <= 10000))
                c.Fail("maxDistance", "expected a distance no shorter than minDistance");
            if (!(m.pitchVariation >= 0 && m.pitchVariation <= 0.5f))
                c.Fail("pitchVariation", "expected a share from 0 to 0.5");
            if (!(m.volumeVariation >= 0 && m.volumeVariation <= 1))
                c.Fail("volumeVariation", "expected a share from 0 to 1");
            if (m.maxSpatialVoices < 1 || m.maxSpatialVoices > VoiceMixer::kMaxVoices)
                c.Fail("maxSpatialVoices",
                       "expected 1 to " + std::to_string(VoiceMixer::kMaxVoices) + " voices");
        });
}

float* AudioMixer::Parameter(std::string_view name) {
    for (const GroupDef& g : kGroups)
        if (name == g.parameter) return &(this->*g.level);
    return nullptr;
}

bool AudioMixer::SetFloat(std::string_view name, float value) {
    float* p = Parameter(name);
    // Only non-finite values are refused. A level of 50 is stored and read back as 50, while
    // DecibelsToGain limits its effect to 20 dB.
    if (!p || !std::isfinite(value)) return false;
    *p = value;
    return true;
}

bool AudioMixer::GetFloat(std::string_view name, float& value) const {
    // The cast only lets both accessors share Parameter; nothing is written through the pointer.
    const float* p = const_cast<AudioMixer*>(this)->Parameter(name);
    if (!p) return false;
    value = *p;
    return true;
}

float AudioMixer::GroupDb(int group) const {
    return this->*kGroups[group].level;
}

float AudioMixer::GroupGain(int group) const {
    if (group < 0 || group >= kGroupCount) return 0.0f;
    float gain = 1;
    // With SFXVol at -20 and MasterVol at -20, an SFX sound gets 0.1 * 0.1 = 0.01. A silent parent
    // silences its children whatever their own level.
    for (int g = group; g >= 0; g = kGroups[g].parent) gain *= DecibelsToGain(GroupDb(g));
    return gain;
}

int AudioMixer::FindGroup(std::string_view name) {
    for (int g = 0; g < kGroupCount; ++g)
        if (name == kGroups[g].name) return g;
    return -1;
}

const char* AudioMixer::GroupName(int group) {
    return group >= 0 && group < kGroupCount ? kGroups[group].name : "";
}

void AudioMixer::OnEnable() {
    if (AudioSystem* s = AudioSystem::Of(*this)) s->Add(*this);
}

void AudioMixer::OnDisable() {
    if (AudioSystem* s = AudioSystem::Of(*this)) s->Remove(*this);
}

}  // namespace engine
