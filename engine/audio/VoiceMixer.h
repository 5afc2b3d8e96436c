#pragma once
// The mixing engine: a fixed table of voices (a clip playing from a position, with a gain, on
// a bus) rendered into interleaved stereo floats at the device's rate. Clips at other rates
// are resampled as they play (linear interpolation). The main thread changes voices and the
// device's audio thread renders them, under one lock; Render allocates nothing.
//
// Buses carry the mixer groups: each has a gain the audio system sets from the active
// AudioMixer every frame; bus 0 goes straight to the device. Gain and pan changes ramp over
// one rendered block, a stopped voice fades out over the next block, and the sum passes a
// soft clipper, so nothing clicks or wraps however many voices sound at once.
//
// Voices started as capped (the sounds of the scene, as opposed to the interface and the
// music) share a cap: when it is reached, a new one takes the place of the quietest capped
// voice, counting a voice quieter the more of its clip it has played, and the oldest among
// equals; a new voice quieter than every capped one is not started at all. Voices that are
// not capped neither count nor give way to capped ones.
#include <array>
#include <cstdint>
#include <mutex>

namespace engine {

class AudioClip;

// A voice as its starter knows it. Once the voice has ended, been stopped or replaced, every
// call with the handle does nothing and the queries answer "not playing".
struct VoiceId {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0: no voice
    explicit operator bool() const { return generation != 0; }
    bool operator==(const VoiceId&) const = default;
};

// How a voice starts. pan: -1 left .. 1 right (0 centre: both channels at full gain).
// pitch: playback speed, so also the pitch (0.25 to 4).
struct VoiceParams {
    float gain = 1;
    int bus = 0;
    bool loop = false;
    const void* owner = nullptr;
    float pan = 0;
    float pitch = 1;
    bool capped = false;
};

// The channel gains of a pan: the near side stays at 1, the far side falls as sqrt(2)·cos of
// an angle from 45 to 90 degrees, so a centred voice sounds as it did without a pan and the
// total power falls off gently towards a side.
void PanGains(float pan, float& left, float& right);

class VoiceMixer {
public:
    static constexpr int kMaxVoices = 64;
    static constexpr int kBuses = 4;
    static constexpr int kDefaultCap = 12;

    explicit VoiceMixer(int sampleRate = 44100);
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    int sampleRate() const;
    // Only before anything plays (a device may open at another rate than asked).
    void SetSampleRate(int rate);

    // Starts a voice at the clip's beginning. When every slot is taken, the one-shot closest
    // to its end (or one already fading out) gives way; with only loops playing, nothing
    // starts and the handle is none. owner tags the voice for StopOwnedBy.
    VoiceId Play(const AudioClip& clip, float gain, int bus, bool loop, const void* owner);
    // The same with a pan, a pitch and the cap (above); none when the cap refuses it.
    VoiceId Play(const AudioClip& clip, const VoiceParams& params);
    void Stop(VoiceId v);
    void StopOwnedBy(const void* owner);
    void SetPaused(VoiceId v, bool paused);
    void SetGain(VoiceId v, float gain);  // non-negative; anything else counts as 0
    void SetLoop(VoiceId v, bool loop);
    void SetBus(VoiceId v, int bus);
    void SetPan(VoiceId v, float pan);  // clamped to -1..1; NaN counts as centre

    // The most capped voices that sound at once (at least 1, at most kMaxVoices).
    void SetCap(int voices);
    int cap() const;
    int cappedVoices() const;  // capped voices playing or paused

    bool IsActive(VoiceId v) const;  // playing or paused
    bool IsPaused(VoiceId v) const;
    double Time(VoiceId v) const;  // seconds into its clip; 0 when not active
    float Gain(VoiceId v) const;   // as last set; 0 when not active
    float Pan(VoiceId v) const;
    float Pitch(VoiceId v) const;  // 1 when not active

    void SetBusGain(int bus, float gain);
    float busGain(int bus) const;

    int activeVoices() const;  // playing or paused, not fading out after a stop
    bool silent() const;       // no voice at all, not even one fading out
    int activeVoicesOf(const AudioClip& clip) const;
    std::int64_t renderedFrames() const;

    // Writes frames × 2 samples (left, right).
    void Render(float* stereo, int frames);

private:
    struct Voice {
        const AudioClip* clip = nullptr;  // null: a free slot
        std::uint32_t generation = 0;
        std::uint64_t order = 0;  // start order, for stealing
        const void* owner = nullptr;
        double position = 0;  // in clip frames
        double step = 1;      // clip frames per output frame
        float gain = 1;
        float pan = 0;
        float appliedL = 0, appliedR = 0;  // effective channel gains at the end of the last block
        int bus = 0;
        bool loop = false, paused = false, releasing = false, fresh = true, capped = false;
    };
    Voice* Find(VoiceId v);
    const Voice* Find(VoiceId v) const;
    int PickSlot() const;
    float Loudness(const Voice& v) const;
    // Makes room for a capped voice of the given loudness: false when it should not start.
    bool MakeRoomUnderCap(float loudness);
    void Release(Voice& v);
    void MixVoice(Voice& v, float* out, int frames, float fromL, float toL, float fromR, float toR);

    mutable std::mutex lock_;
    std::array<Voice, kMaxVoices> voices_;
    std::array<float, kBuses> busGain_;
    int rate_;
    std::uint32_t nextGeneration_ = 1;
    std::uint64_t nextOrder_ = 0;
    std::int64_t rendered_ = 0;
    int cap_ = kDefaultCap;
};

// Identity up to 0.8, then bends smoothly towards ±0.9999, which it never passes.
float SoftClip(float x);

}  // namespace engine
