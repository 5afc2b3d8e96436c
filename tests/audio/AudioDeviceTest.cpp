// The SDL device backend: the mix rendered in the device's callback reaches the device
// (SDL's "disk" driver writes what it is given to a file), and a driver that cannot open
// falls back to SDL's silent "dummy" driver, which still consumes the mix in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "tests/audio/AudioTestFiles.h"

using namespace engine;
using namespace audiotest;

namespace {

// A probe that never starts at zero, so its first sample marks where it begins.
AudioClip Probe(int rate) {
    std::vector<float> s(2205);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.25f + 0.2f * std::sin(0.05f * static_cast<float>(i));
    return AudioClip("probe", rate, 1, std::move(s));
}

// Waits for the device's thread to play the voice to its end. The limit only stops a hung
// device from hanging the test; nothing here measures speed.
bool PlayedOut(VoiceMixer& m, VoiceId v) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m.IsActive(v) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !m.IsActive(v);
}

}  // namespace

TEST(AudioDevice, TheMixReachesTheDevice) {
    TempDir dir;
    const std::string raw = (dir.path() / "out.raw").string();
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    const AudioClip probe = Probe(44100);
    std::string note = "unset";
    std::shared_ptr<AudioBackend> device = OpenAudioDevice({"disk", 44100, 512}, &note);
    EXPECT_EQ(note, "");
    EXPECT_EQ(device->description().rfind("SDL disk ", 0), 0u) << device->description();
    ASSERT_EQ(device->mixer().sampleRate(), 44100);

    VoiceId v = device->mixer().Play(probe, 1, 0, false, nullptr);
    ASSERT_TRUE(PlayedOut(device->mixer(), v));
    device.reset();  // closed: the file is complete

    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    std::size_t start = 0;
    while (start < out.size() && out[start] == 0) start += 2;
    ASSERT_LE(start + 2 * 2205, out.size());
    for (std::size_t i = 0; i < 2205; ++i) {
        ASSERT_FLOAT_EQ(out[start + 2 * i], probe.data()[i]) << i;
        ASSERT_FLOAT_EQ(out[start + 2 * i + 1], probe.data()[i]) << i;
    }
    // Silence after it.
    for (std::size_t i = start + 2 * 2205; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(AudioDevice, ADriverThatCannotOpenFallsBackToTheDummyDriver) {
    const AudioClip probe = Probe(44100);
    std::string note;
    std::shared_ptr<AudioBackend> device = OpenAudioDevice({"no-such-driver", 44100, 512}, &note);
    EXPECT_EQ(device->description().rfind("SDL dummy ", 0), 0u) << device->description();
    EXPECT_EQ(note.rfind("no sound device (", 0), 0u) << note;
    EXPECT_NE(note.find("dummy driver"), std::string::npos) << note;
    VoiceId v = device->mixer().Play(probe, 1, 0, false, nullptr);
    EXPECT_TRUE(PlayedOut(device->mixer(), v));
    EXPECT_GE(device->mixer().renderedFrames(), 2205);
}
