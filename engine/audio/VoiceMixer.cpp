/*
 * Mixes a fixed table of voices into stereo blocks. Play claims a slot and returns a handle of
 * slot and generation; the setters find the voice through that handle and only store new values,
 * which Render picks up at its next block and ramps to. Stopping marks an audible voice as
 * releasing, and Render frees the slot after one fading block. Public methods take the lock, which
 * is not recursive, so the private helpers expect it held and must not call public ones.
 */
#include "engine/audio/VoiceMixer.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioClip.h"

namespace engine {

namespace {
constexpr float kClipKnee = 0.8f;
constexpr float kClipCeiling = 0.9999f;  // below full scale even where tanh rounds to 1

// NaN, infinite and negative gains become silence, so one bad value cannot spoil the whole sum.
float SaneGain(float g) {
    return std::isfinite(g) && g > 0 ? g : 0.0f;
}
float SanePan(float p) {
    return std::isfinite(p) ? std::clamp(p, -1.0f, 1.0f) : 0.0f;
}
// The lower bound keeps a voice moving forward: a pitch of 0 would never reach the end of its clip
// and would make PickSlot divide by zero.
float SanePitch(float p) {
    return std::isfinite(p) ? std::clamp(p, 0.25f, 4.0f) : 1.0f;
}
}  // namespace

void PanGains(float pan, float& left, float& right) {
    const float p = SanePan(pan);
    // The angle starts at pi/4: pan 0 gives sqrt(2)·cos 45° = 1, pan 0.5 gives about 0.54 and pan
    // 1 gives 0. The clamp below removes rounding just outside 0..1.
    const float far = std::sqrt(2.0f) * std::cos(0.7853982f * (1 + std::fabs(p)));
    const float f = std::clamp(far, 0.0f, 1.0f);
    left = p > 0 ? f : 1.0f;
    right = p < 0 ? f : 1.0f;
}

float SoftClip(float x) {
    const float a = std::fabs(x);
    if (a <= kClipKnee) return x;
    // The part above the knee is squeezed into this room: an input of 1.0 comes out at about
    // 0.952.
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

// A slot is reused under a new generation, so an old handle fails the comparison instead of
// reaching the slot's next voice. Releasing voices are hidden too, which makes a second Stop
// harmless.
VoiceMixer::Voice* VoiceMixer::Find(VoiceId v) {
    if (!v || v.slot >= voices_.size()) return nullptr;
    Voice& x = voices_[v.slot];
    return x.clip && x.generation == v.generation && !x.releasing ? &x : nullptr;
}

const VoiceMixer::Voice* VoiceMixer::Find(VoiceId v) const {
    return const_cast<VoiceMixer*>(this)->Find(v);
}

// Takes the first free slot, else one that is fading out, else the one-shot with the least left to
// play. Returns -1 when loops hold the whole table.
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
        // Dividing by the step gives output frames, so speed counts: 40000 clip frames at step 2
        // end sooner than 30000 at step 1.
        double left = (static_cast<double>(v.clip->samples()) - v.position) / v.step;
        if (shortest < 0 || left < leastLeft) {
            shortest = i;
            leastLeft = left;
        }
    }
    return releasing >= 0 ? releasing : shortest;
}

// How loud a capped voice counts when the cap must choose: its level, times a weight that
// falls from 1 at its start to 0.25 at its end (the game's clips are hits that die away).
float VoiceMixer::Loudness(const Voice& v) const {
    // A paused voice is the first to give way when the cap is reached.
    if (v.paused) return 0;
    const double total = static_cast<double>(v.clip->samples());
    const double left = std::clamp((total - v.position) / total, 0.0, 1.0);
    // Halfway through its clip, a voice of gain 0.8 on a full-gain bus counts as 0.8 · 0.625 =
    // 0.5.
    return v.gain * busGain_[v.bus] * static_cast<float>(0.25 + 0.75 * left);
}

bool VoiceMixer::MakeRoomUnderCap(float loudness) {
    int count = 0, quietest = -1;
    float least = 0;
    for (int i = 0; i < kMaxVoices; ++i) {
        const Voice& v = voices_[i];
        if (!v.clip || v.releasing || !v.capped) continue;
        ++count;
        const float l = Loudness(v);
        // Strictly quieter, or as quiet and older.
        if (quietest < 0 || l < least || (l == least && v.order < voices_[quietest].order)) {
            quietest = i;
            least = l;
        }
    }
    // The cap is at least 1, so past this line quietest is a valid index.
    if (count < cap_) return true;
    // A tie lets the newcomer in: against voices at 0.3 and 0.5 with a cap of 2, a new one at 0.2
    // is refused and one at 0.3 replaces the first.
    if (loudness < least) return false;
    Release(voices_[quietest]);
    return true;
}

void VoiceMixer::Release(Voice& v) {
    // A paused or not yet heard voice is silent already; the others fade out.
    if (v.paused || v.fresh)
        v.clip = nullptr;
    else
        v.releasing = true;
}

VoiceId VoiceMixer::Play(const AudioClip& clip, float gain, int bus, bool loop, const void* owner) {
    VoiceParams p;
    p.gain = gain;
    p.bus = bus;
    p.loop = loop;
    p.owner = owner;
    return Play(clip, p);
}

VoiceId VoiceMixer::Play(const AudioClip& clip, const VoiceParams& params) {
    std::lock_guard<std::mutex> g(lock_);
    // An empty clip has no first sample for MixVoice to read, and Loudness would divide by its
    // length.
    if (clip.samples() <= 0) return {};
    const int bus = params.bus >= 0 && params.bus < kBuses ? params.bus : 0;
    // The cap is settled before the slot is picked, because the voice it releases leaves a slot
    // that PickSlot can then take.
    if (params.capped && !MakeRoomUnderCap(SaneGain(params.gain) * busGain_[bus])) return {};
    int slot = PickSlot();
    if (slot < 0) return {};
    Voice& v = voices_[slot];
    v = Voice{};
    // Only the address is kept, so the clip must stay alive and in place while the voice uses it.
    v.clip = &clip;
    v.generation = nextGeneration_++;
    // Generation 0 means no voice, so the counter skips it when it wraps.
    if (nextGeneration_ == 0) nextGeneration_ = 1;
    v.order = nextOrder_++;
    v.owner = params.owner;
    // A 22050 Hz clip on a 44100 Hz device at pitch 2 steps 0.5 · 2 = 1 clip frame per output
    // frame. The step is fixed here and does not follow a later rate change.
    v.step = static_cast<double>(clip.frequency()) / rate_ * SanePitch(params.pitch);
    v.gain = SaneGain(params.gain);
    v.pan = SanePan(params.pan);
    v.bus = bus;
    v.loop = params.loop;
    v.capped = params.capped;
    return {static_cast<std::uint32_t>(slot), v.generation};
}

void VoiceMixer::Stop(VoiceId id) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) Release(*v);
}

// Clears the slots at once, fading voices included, without a closing fade: when this returns,
// Render no longer touches the owner's clips through them.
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

void VoiceMixer::SetPan(VoiceId id, float pan) {
    std::lock_guard<std::mutex> g(lock_);
    if (Voice* v = Find(id)) v->pan = SanePan(pan);
}

void VoiceMixer::SetCap(int voices) {
    std::lock_guard<std::mutex> g(lock_);
    cap_ = std::clamp(voices, 1, kMaxVoices);
}

int VoiceMixer::cap() const {
    std::lock_guard<std::mutex> g(lock_);
    return cap_;
}

int VoiceMixer::cappedVoices() const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const Voice& v : voices_) n += v.clip && !v.releasing && v.capped;
    return n;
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
    // Position counts clip frames, so this is time within the clip whatever the pitch: frame 22050
    // of a 44100 Hz clip is 0.5 s.
    return v ? v->position / v->clip->frequency() : 0.0;
}

float VoiceMixer::Gain(VoiceId id) const {
    std::lock_guard<std::mutex> g(lock_);
    const Voice* v = Find(id);
    return v ? v->gain : 0.0f;
}

float VoiceMixer::Pan(VoiceId id) const {
    std::lock_guard<std::mutex> g(lock_);
    const Voice* v = Find(id);
    return v ? v->pan : 0.0f;
}

float VoiceMixer::Pitch(VoiceId id) const {
    std::lock_guard<std::mutex> g(lock_);
    const Voice* v = Find(id);
    // Reverses the step computed in Play, so it reports the pitch after clamping.
    return v ? static_cast<float>(v->step * rate_ / v->clip->frequency()) : 1.0f;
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
    // Paused voices also hold a clip, so they count as not silent.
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

void VoiceMixer::MixVoice(Voice& v, float* out, int frames, float fromL, float toL, float fromR,
                          float toR) {
    const AudioClip& c = *v.clip;
    const float* s = c.data();
    const std::int64_t n = c.samples();
    const bool stereo = c.channels() == 2;
    // The ramp reaches its target on the block's last frame: from 0 to 1 over 4 frames the gains
    // are 0.25, 0.5, 0.75 and 1, and the next block continues from there.
    const float slopeL = (toL - fromL) / static_cast<float>(frames);
    const float slopeR = (toR - fromR) / static_cast<float>(frames);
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
        const float ramp = static_cast<float>(i + 1);
        out[2 * i] += l * (fromL + slopeL * ramp);
        out[2 * i + 1] += r * (fromR + slopeR * ramp);
        v.position += v.step;
        if (v.position >= static_cast<double>(n)) {
            if (!v.loop) {
                v.clip = nullptr;  // ended
                return;
            }
            // Keeps the overshoot so the loop stays in time: in a clip of 100 frames, 101.5 wraps
            // to 1.5. fmod also copes with a step longer than the clip.
            v.position = std::fmod(v.position, static_cast<double>(n));
        }
    }
}

void VoiceMixer::Render(float* stereo, int frames) {
    std::lock_guard<std::mutex> g(lock_);
    if (frames <= 0) return;
    // Voices add onto the buffer, so it must start at zero.
    std::fill(stereo, stereo + 2 * static_cast<std::size_t>(frames), 0.0f);
    // Silent blocks count as well.
    rendered_ += frames;
    bool mixed = false;
    for (Voice& v : voices_) {
        if (!v.clip || v.paused) continue;
        mixed = true;
        const float target = v.releasing ? 0.0f : v.gain * busGain_[v.bus];
        float panL = 1, panR = 1;
        PanGains(v.pan, panL, panR);
        const float toL = target * panL, toR = target * panR;
        // A fresh voice starts at its target, which keeps the attack of the sound; others ramp
        // from where their last block ended.
        const float fromL = v.fresh ? toL : v.appliedL, fromR = v.fresh ? toR : v.appliedR;
        v.fresh = false;
        v.appliedL = toL;
        v.appliedR = toR;
        MixVoice(v, stereo, frames, fromL, toL, fromR, toR);
        // The ramp to zero is complete, so the slot can be reused.
        if (v.releasing) v.clip = nullptr;
    }
    if (mixed)
        for (int i = 0; i < 2 * frames; ++i) stereo[i] = SoftClip(stereo[i]);
}

}  // namespace engine
