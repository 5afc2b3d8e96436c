#pragma once
// Small synthesis kit of the sound generator: oscillators, envelopes, filters, a buffer that
// notes are added into (optionally wrapping round, for loops), and the WAV writer.
#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;

// Interleaved float samples at kRate.
struct Buffer {
    int channels = 1;
    std::vector<float> samples;

    Buffer(int ch, double seconds);
    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
    float peak() const;
};

// Equal-tempered pitch of a MIDI note number (69 = A4 = 440 Hz).
double NoteHz(double midi);

// Sum of harmonics 1..n of a phase (radians), amplitudes amp[0..n-1], by the Chebyshev
// recurrence (one sine and one cosine per sample).
double Harmonics(double phase, const double* amp, int n);

// Deterministic noise in [-1, 1]: the same sounds on every build.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
    float Next();

private:
    std::uint32_t state_;
};

class OnePoleLowPass {
public:
    explicit OnePoleLowPass(double cutoffHz);
    void SetCutoff(double cutoffHz);
    float Process(float x);

private:
    float a_ = 0, z_ = 0;
};

// Band-pass biquad with constant peak gain (0 dB at the centre).
class BandPass {
public:
    BandPass(double centreHz, double q);
    void Set(double centreHz, double q);
    float Process(float x);

private:
    double b0_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Attack (linear), then exponential decay with time constant `decay`, then a raised-cosine
// release over the last `release` seconds of `length`; zero outside [0, length].
double Envelope(double t, double attack, double decay, double length, double release);

// Adds a mono note into out at `startSeconds` with a constant pan (-1 left .. 1 right).
// wrap: samples past the end continue from the start (a seamless loop).
void AddMono(Buffer& out, const std::vector<float>& note, double startSeconds, double pan,
             bool wrap);

// Scales so that the peak is `peakDb` dBFS.
void Normalize(Buffer& b, double peakDb);
// Raised-cosine fade in and out at the ends, so a one-shot starts and stops without a click.
void FadeEnds(Buffer& b, double inSeconds, double outSeconds);

// 16-bit PCM WAV, rounded and clamped; writes a temporary file and renames it into place.
bool WriteWav(const std::string& path, const Buffer& b, std::string* error);

}  // namespace soundgen
