/*
 * Provides the signal math for building sounds and saving them as WAV. Oscillator, noise, filter
 * and envelope functions work one sample at a time, so a caller can fill a mono vector with them,
 * and AddMono then sums such notes into a shared Buffer. Normalize and FadeEnds rework that buffer
 * in place, and WriteWav turns it into 16-bit data. Noise and the filters carry state between
 * calls, so samples must be fed in time order.
 */
#include "tools/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace soundgen {

Buffer::Buffer(int ch, double seconds)
    : channels(ch), samples(static_cast<std::size_t>(std::llround(seconds * kRate)) * ch, 0.0f) {}

float Buffer::peak() const {
    float p = 0;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
}

double NoteHz(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Uses sin((k+1)x) = 2 cos(x) sin(kx) - sin((k-1)x), starting from sin(0) = 0 and sin(x). At phase
// pi/2, cur runs 1, 0, -1.
double Harmonics(double phase, const double* amp, int n) {
    const double s1 = std::sin(phase), c1 = std::cos(phase);
    double prev = 0, cur = s1, sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += amp[k] * cur;
        double next = 2 * c1 * cur - prev;
        prev = cur;
        cur = next;
    }
    return sum;
}

float Noise::Next() {
    // xorshift32
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // The state is never zero, because the seed is nonzero and the shifts are invertible. The
    // divisor is half of 2^32 - 1, so the largest state maps to exactly 1.
    return static_cast<float>(state_ / 2147483647.5 - 1.0);
}

OnePoleLowPass::OnePoleLowPass(double cutoffHz) {
    SetCutoff(cutoffHz);
}

void OnePoleLowPass::SetCutoff(double cutoffHz) {
    // Gives the share of the gap to the input closed per sample: 1000 Hz yields about 0.133. z_ is
    // kept, so the cutoff can change mid-stream.
    a_ = static_cast<float>(1.0 - std::exp(-kTwoPi * cutoffHz / kRate));
}

float OnePoleLowPass::Process(float x) {
    z_ += a_ * (x - z_);
    return z_;
}

BandPass::BandPass(double centreHz, double q) {
    Set(centreHz, q);
}

void BandPass::Set(double centreHz, double q) {
    const double w = kTwoPi * centreHz / kRate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    // The x1_ coefficient is zero in this design, so Process has no such term. q must not be zero.
    b0_ = alpha / a0;
    b2_ = -alpha / a0;
    a1_ = -2 * std::cos(w) / a0;
    a2_ = (1 - alpha) / a0;
}

float BandPass::Process(float x) {
    double y = b0_ * x + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    // Older values move first; otherwise x1_ would be overwritten before reaching x2_.
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return static_cast<float>(y);
}

double Envelope(double t, double attack, double decay, double length, double release) {
    if (t < 0 || t > length) return 0;
    double e = attack > 0 && t < attack ? t / attack : 1.0;
    if (decay > 0 && t > attack) e *= std::exp(-(t - attack) / decay);
    double tail = length - t;
    // Multiplies whatever level attack and decay left, so short notes can overlap stages. Halfway
    // through the release the factor is 0.5.
    if (release > 0 && tail < release)
        e *= 0.5 - 0.5 * std::cos(3.141592653589793 * tail / release);
    return e;
}

void AddMono(Buffer& out, const std::vector<float>& note, double startSeconds, double pan,
             bool wrap) {
    const std::int64_t frames = out.frames();
    if (frames == 0) return;
    // Constant-power pan.
    const double angle = (pan + 1) * 0.25 * 3.141592653589793;
    const float gains[2] = {static_cast<float>(std::cos(angle)),
                            static_cast<float>(std::sin(angle))};
    std::int64_t start = static_cast<std::int64_t>(std::llround(startSeconds * kRate));
    for (std::size_t i = 0; i < note.size(); ++i) {
        std::int64_t f = start + static_cast<std::int64_t>(i);
        // The remainder keeps the sign of f, hence the added frames: with 100 frames, -3 becomes
        // 97.
        if (wrap)
            f = ((f % frames) + frames) % frames;
        else if (f < 0 || f >= frames)
            continue;
        if (out.channels == 1) {
            out.samples[f] += note[i];
        } else {
            out.samples[2 * f] += note[i] * gains[0];
            out.samples[2 * f + 1] += note[i] * gains[1];
        }
    }
}

void Normalize(Buffer& b, double peakDb) {
    float p = b.peak();
    // A silent or empty buffer stays unchanged, avoiding division by zero.
    if (p <= 0) return;
    const float k = static_cast<float>(std::pow(10.0, peakDb / 20.0) / p);
    for (float& s : b.samples) s *= k;
}

void FadeEnds(Buffer& b, double inSeconds, double outSeconds) {
    const std::int64_t frames = b.frames();
    const std::int64_t in = std::min<std::int64_t>(frames, std::llround(inSeconds * kRate));
    const std::int64_t out = std::min<std::int64_t>(frames, std::llround(outSeconds * kRate));
    for (std::int64_t f = 0; f < frames; ++f) {
        double g = 1;
        // A zero-length fade never reaches the division, since f < 0 is false.
        if (f < in) g *= 0.5 - 0.5 * std::cos(3.141592653589793 * f / in);
        std::int64_t tail = frames - 1 - f;
        if (tail < out) g *= 0.5 - 0.5 * std::cos(3.141592653589793 * tail / out);
        for (int c = 0; c < b.channels; ++c) b.samples[f * b.channels + c] *= static_cast<float>(g);
    }
}

namespace {
void Put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
    Put16(s, static_cast<std::uint16_t>(v & 0xffff));
    Put16(s, static_cast<std::uint16_t>(v >> 16));
}
}  // namespace

bool WriteWav(const std::string& path, const Buffer& b, std::string* error) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(b.samples.size() * 2);
    std::string bytes;
    bytes.reserve(44 + dataBytes);
    bytes += "RIFF";
    // Counts what follows this field: 4 bytes of WAVE, 24 of format chunk, 8 of data header, then
    // the samples.
    Put32(bytes, 36 + dataBytes);
    bytes += "WAVEfmt ";
    Put32(bytes, 16);
    Put16(bytes, 1);  // PCM
    Put16(bytes, static_cast<std::uint16_t>(b.channels));
    Put32(bytes, kRate);
    Put32(bytes, static_cast<std::uint32_t>(kRate * b.channels * 2));
    Put16(bytes, static_cast<std::uint16_t>(b.channels * 2));
    Put16(bytes, 16);
    bytes += "data";
    Put32(bytes, dataBytes);
    for (float s : b.samples) {
        // Clamping first keeps the value within 16 bits; 0.5 becomes 16384.
        long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
        Put16(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
    // The inner scope closes the stream before the rename. error must be non-null, as failures
    // write to it.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f.good()) {
            *error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot rename " + tmp + " to " + path;
        return false;
    }
    return true;
}

}  // namespace soundgen
