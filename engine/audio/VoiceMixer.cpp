#include "engine/audio/VoiceMixer.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioClip.h"

namespace engine {

namespace {
constexpr float kClipKnee = 0.8f;
constexpr float kClipCeiling = 0.9999f;  // below full scale even where tanh rounds to 1

float SaneGain(float g) {
    return std::isfinite(g) && g > 0 ? g : 0.0f;
}
}  // namespace

float SoftClip(float x) {
    const float a = std::fabs(x);
    if (a <= kClipKnee) return x;
    const float room = kClipCeiling - kClipKnee;
    // Same slope as the identity at the knee, so the bend adds no edge of its own.
    const float y = kClipKnee + room * std::tanh((a - kClipKnee) / room);
    return std::copysign(y, x);
}

VoiceMixer::VoiceMixer(int sampleRate) : rate_(sampleRate > 0 ? sampleRate : 44100) {
    busGain_.fill(1.0f);
}

int VoiceMixer::sampleRate() const {
    std::lock_guard<std::mutex> g(lock_);
    return rate_;
}

void VoiceMixer::SetSampleRate(int rate) {
    std::lock_guard<std::mutex> g(lock_);
    if (rate > 0) rate_ = rate;
}

VoiceMixer::Voice* VoiceMixer::Find(VoiceId v) {
    if (!v || v.slot >= voices_.size()) return nullptr;
    Voice& x = voices_[v.slot];
    return x.clip && x.generation == v.generation && !x.releasing ? &x : nullptr;
}

const VoiceMixer::Voice* VoiceMixer::Find(VoiceId v) const {
    return const_cast<VoiceMixer*>(this)->Find(v);
}

int VoiceMixer::PickSlot() const {
    int releasing = -1, shortest = -1;
    double leastLeft = 0;
    for (int i = 0; i < kMaxVoices; ++i) {
        const Voice& v = voices_[i];
        if (!v.clip) return i;
        if (v.releasing) {
            releasing = i;
            continue;
        }
        if (v.loop) continue;
        double left = (static_cast<double>(v.clip->samples()) - v.position) / v.step;
        if (shortest < 0 || left < leastLeft) {
            shortest = i;
            leastLeft = left;
        }
    }
    return releasing >= 0 ? releasing : shortest;
}

VoiceId VoiceMixer::Play(const AudioClip& clip, float gain, int bus, bool loop, const void* owner) {
    std::lock_guard<std::mutex> g(lock_);
    if (clip.samples() <= 0) return {};
    int slot = PickSlot();
    if (slot < 0) return {};
    Voice& v = voices_[slot];
    v = Voice{};
    v.clip = &clip;
    v.generation = nextGeneration_++;
    if (nextGeneration_ == 0) nextGeneration_ = 1;
    v.order = nextOrder_++;
    v.owner = owner;
    v.step = static_cast<double>(clip.frequency()) / rate_;
    v.gain = SaneGain(gain);
    v.bus = bus >= 0 && bus < kBuses ? bus : 0;
    v.loop = loop;
    return {static_cast<std::uint32_t>(slot), v.generation};
}

void VoiceMixer::Stop(VoiceId id) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) {
        // A paused or not yet heard voice is silent already; the others fade out.
        if (v->paused || v->fresh)
            v->clip = nullptr;
        else
            v->releasing = true;
    }
}

void VoiceMixer::StopOwnedBy(const void* owner) {
    std::lock_guard<std::mutex> g(lock_);
    for (Voice& v : voices_)
        if (v.clip && v.owner == owner) v.clip = nullptr;
}

void VoiceMixer::SetPaused(VoiceId id, bool paused) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) {
        if (v->paused && !paused) v->fresh = true;  // resumes at its level, not from the old one
        v->paused = paused;
    }
}

void VoiceMixer::SetGain(VoiceId id, float gain) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) v->gain = SaneGain(gain);
}

void VoiceMixer::SetLoop(VoiceId id, bool loop) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) v->loop = loop;
}

void VoiceMixer::SetBus(VoiceId id, int bus) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) v->bus = bus >= 0 && bus < kBuses ? bus : 0;
}

bool VoiceMixer::IsActive(VoiceId id) const {
    std::lock_guard<std::mutex> g(lock_);
    return Find(id) != nullptr;
}

bool VoiceMixer::IsPaused(VoiceId id) const {
    std::lock_guard<std::mutex> g(lock_);
    const Voice* v = Find(id);
    return v && v->paused;
}

double VoiceMixer::Time(VoiceId id) const {
    std::lock_guard<std::mutex> g(lock_);
    const Voice* v = Find(id);
    return v ? v->position / v->clip->frequency() : 0.0;
}

void VoiceMixer::SetBusGain(int bus, float gain) {
    std::lock_guard<std::mutex> g(lock_);
    if (bus >= 0 && bus < kBuses) busGain_[bus] = SaneGain(gain);
}

float VoiceMixer::busGain(int bus) const {
    std::lock_guard<std::mutex> g(lock_);
    return bus >= 0 && bus < kBuses ? busGain_[bus] : 0.0f;
}

int VoiceMixer::activeVoices() const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Voice& v : voices_) n += v.clip && !v.releasing;
    return n;
}

bool VoiceMixer::silent() const {
    std::lock_guard<std::mutex> g(lock_);
    for (const Voice& v : voices_)
        if (v.clip) return false;
    return true;
}

int VoiceMixer::activeVoicesOf(const AudioClip& clip) const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Voice& v : voices_) n += v.clip == &clip && !v.releasing;
    return n;
}

std::int64_t VoiceMixer::renderedFrames() const {
    std::lock_guard<std::mutex> g(lock_);
    return rendered_;
}

void VoiceMixer::MixVoice(Voice& v, float* out, int frames, float from, float to) {
    const AudioClip& c = *v.clip;
    const float* s = c.data();
    const std::int64_t n = c.samples();
    const bool stereo = c.channels() == 2;
    const float slope = (to - from) / static_cast<float>(frames);
    for (int i = 0; i < frames; ++i) {
        const std::int64_t a = static_cast<std::int64_t>(v.position);
        const float frac = static_cast<float>(v.position - static_cast<double>(a));
        std::int64_t b = a + 1;
        if (b >= n) b = v.loop ? 0 : -1;  // past the end: the loop's start, or silence
        float l, r;
        if (stereo) {
            const float l0 = s[2 * a], r0 = s[2 * a + 1];
            const float l1 = b >= 0 ? s[2 * b] : 0, r1 = b >= 0 ? s[2 * b + 1] : 0;
            l = l0 + (l1 - l0) * frac;
            r = r0 + (r1 - r0) * frac;
        } else {
            const float m0 = s[a], m1 = b >= 0 ? s[b] : 0;
            l = r = m0 + (m1 - m0) * frac;
        }
        const float gain = from + slope * static_cast<float>(i + 1);
        out[2 * i] += l * gain;
        out[2 * i + 1] += r * gain;
        v.position += v.step;
        if (v.position >= static_cast<double>(n)) {
            if (!v.loop) {
                v.clip = nullptr;  // ended
                return;
            }
            v.position = std::fmod(v.position, static_cast<double>(n));
        }
    }
}

void VoiceMixer::Render(float* stereo, int frames) {
    std::lock_guard<std::mutex> g(lock_);
    if (frames <= 0) return;
    std::fill(stereo, stereo + 2 * static_cast<std::size_t>(frames), 0.0f);
    rendered_ += frames;
    bool mixed = false;
    for (Voice& v : voices_) {
        if (!v.clip || v.paused) continue;
        mixed = true;
        const float target = v.releasing ? 0.0f : v.gain * busGain_[v.bus];
        const float from = v.fresh ? target : v.applied;
        v.fresh = false;
        v.applied = target;
        MixVoice(v, stereo, frames, from, target);
        if (v.releasing) v.clip = nullptr;
    }
    if (mixed)
        for (int i = 0; i < 2 * frames; ++i) stereo[i] = SoftClip(stereo[i]);
}

}  // namespace engine
