#pragma once
// Helpers of the audio tests: WAV bytes made in memory, a temporary folder, and a backend
// that keeps what it renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"

namespace audiotest {

inline void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
inline void PutId(std::vector<std::uint8_t>& b, const char* id) {
    // Byte by byte: GCC 12 at -O3 misreads a ranged insert here as an overflow.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

// The fields of a fmt chunk, so tests can write wrong ones.
struct Format {
    unsigned tag = 1, channels = 1, rate = 44100, bits = 16;
    unsigned blockAlign() const { return channels * bits / 8; }
};

inline std::vector<std::uint8_t> FmtChunk(const Format& f) {
    std::vector<std::uint8_t> c;
    PutId(c, "fmt ");
    Put32(c, 16);
    Put16(c, f.tag);
    Put16(c, f.channels);
    Put32(c, f.rate);
    Put32(c, f.rate * f.blockAlign());
    Put16(c, f.blockAlign());
    Put16(c, f.bits);
    return c;
}

inline std::vector<std::uint8_t> DataChunk(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> c;
    PutId(c, "data");
    Put32(c, static_cast<std::uint32_t>(samples.size() * 2));
    for (std::int16_t s : samples) Put16(c, static_cast<std::uint16_t>(s));
    return c;
}

// RIFF/WAVE around the given chunks.
inline std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::uint8_t> b;
    PutId(b, "RIFF");
    std::size_t size = 4;
    for (auto& c : chunks) size += c.size();
    Put32(b, static_cast<std::uint32_t>(size));
    PutId(b, "WAVE");
    for (auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

inline std::vector<std::uint8_t> Wav(const std::vector<std::int16_t>& samples, int channels = 1,
                                     int rate = 44100) {
    Format f;
    f.channels = static_cast<unsigned>(channels);
    f.rate = static_cast<unsigned>(rate);
    return Riff({FmtChunk(f), DataChunk(samples)});
}

// A sine of `seconds` at `amplitude` of full scale.
inline std::vector<std::int16_t> Tone(double seconds, int rate = 44100, double hz = 440,
                                      double amplitude = 0.5) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(amplitude * 32767 * std::sin(6.283185307179586 * hz * i / rate)));
    return s;
}

// A constant level: easy to follow through gains.
inline std::vector<std::int16_t> Level(double seconds, int rate, std::int16_t value) {
    return std::vector<std::int16_t>(static_cast<std::size_t>(std::llround(seconds * rate)), value);
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::trunc) << text;
}

// A fresh folder under the test temp folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "ragtag-audio-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        char* made = mkdtemp(buf.data());
        EXPECT_NE(made, nullptr);
        path_ = made ? made : pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A backend that renders the frame's length of sound like the null backend and keeps the
// last frame's samples, so tests can hear what went out.
class CaptureBackend final : public engine::AudioBackend {
public:
    CaptureBackend() : AudioBackend(44100) {}
    void Advance(float seconds) override {
        int frames = static_cast<int>(std::lround(seconds * 44100));
        last.assign(2 * static_cast<std::size_t>(frames), 0.0f);
        mixer_.Render(last.data(), frames);
    }
    std::string description() const override { return "capture"; }
    float peak() const {
        float p = 0;
        for (float s : last) p = std::max(p, std::fabs(s));
        return p;
    }
    std::vector<float> last;
};

}  // namespace audiotest
