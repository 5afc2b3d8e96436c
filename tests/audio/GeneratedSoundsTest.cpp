// The sounds the build generates (tools/): format, length, level, clean ends, no harshness,
// each distinct, and a music loop without a seam. The torrent's burst must end before its
// entity goes (1.75 s after the burst).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"

using namespace engine;

namespace {

// The tests load the generated WAV files from the default sound folder, split them into channels
// and compare simple measurements with fixed limits. Two of the tests walk the table of expected
// sounds, so a sound without a row there is not checked by them; the third looks at the music
// alone. Loading records a failure and returns null instead of ending the test, so each caller has
// to check the pointer before measuring.
struct Expected {
    const char* name;
    int channels;
    float minSeconds, maxSeconds;
};
// Each row gives name, channel count, then the shortest and longest length in seconds, both limits
// included. The music is the only stereo row.
const Expected kSounds[] = {
    {"click", 1, 0.02f, 0.15f},
    {"spawn", 1, 0.2f, 0.6f},
    {"fist", 1, 0.15f, 0.5f},
    {"duck", 1, 0.15f, 0.6f},
    {"teriak", 1, 0.3f, 1.2f},
    {"diamond1", 1, 0.5f, 1.6f},
    {"diamond2", 1, 0.5f, 1.6f},
    {"win", 1, 1.0f, 3.0f},
    {"lose", 1, 1.0f, 3.0f},
    {"bgm", 2, 28.0f, 32.0f},
    // The fight's.
    {"club", 1, 0.15f, 0.5f},
    {"sword", 1, 0.4f, 1.0f},
    {"maul", 1, 0.5f, 1.2f},
    {"ruler", 1, 0.2f, 0.6f},
    {"parcel", 1, 0.15f, 0.4f},
    {"mace", 1, 0.3f, 0.8f},
    {"spearthrow", 1, 0.25f, 0.6f},
    {"spearhit", 1, 0.3f, 0.8f},
    {"blast", 1, 0.8f, 2.0f},
    {"torrent", 1, 0.8f, 1.75f},
    {"mushroom", 1, 0.1f, 0.4f},
    {"cat", 1, 0.4f, 1.0f},
    {"dog", 1, 0.3f, 0.8f},
    {"fall", 1, 0.25f, 0.7f},
    {"death", 1, 0.3f, 0.9f},
};

std::unique_ptr<AudioClip> Load(const char* name) {
    std::string error;
    auto clip = AudioClip::LoadWav(
        name,
        (std::filesystem::path(AudioClips::DefaultFolder()) / (std::string(name) + ".wav"))
            .string(),
        &error);
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(clip) << error;
    return clip;
}

// One channel of a clip.
std::vector<float> Channel(const AudioClip& c, int ch) {
    std::vector<float> out(static_cast<std::size_t>(c.samples()));
    // Samples are interleaved and samples() counts them per channel. In a stereo clip, sample 3 of
    // channel 1 is data()[3 * 2 + 1], or index 7.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = c.data()[i * c.channels() + ch];
    return out;
}

// Covers from up to but not including to. The range must not be empty, since the sum is divided by
// its length. Summing in double keeps precision over a long clip.
float Rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return static_cast<float>(std::sqrt(sum / double(to - from)));
}

struct Features {
    float seconds, rms, crossingsPerSecond;
};
Features Describe(const AudioClip& c) {
    // Only the first channel is described, which for the stereo music means one side stands for
    // both.
    std::vector<float> s = Channel(c, 0);
    int crossings = 0;
    // Counts sign changes, with zero taken as positive. A pure tone crosses twice a cycle, so 440
    // Hz gives about 880 crossings a second: a rough measure of pitch.
    for (std::size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return {c.length(), Rms(s, 0, s.size()), crossings / c.length()};
}

bool Near(float a, float b, float share) {
    // The difference is taken relative to the larger value, so the order of arguments does not
    // matter. With a share of 0.1, 1.0 and 0.95 are near, 1.0 and 0.8 are not.
    return std::fabs(a - b) <= share * std::max(a, b);
}

}  // namespace

TEST(GeneratedSounds, EachIsSixteenBitCdRateShortCleanAndNeverClipping) {
    // About 0.891 of full scale.
    const float minusOneDb = std::pow(10.0f, -1.0f / 20.0f);
    for (const Expected& e : kSounds) {
        SCOPED_TRACE(e.name);
        auto clip = Load(e.name);
        // Load has already recorded the failure; moving on lets the remaining sounds still be
        // checked.
        if (!clip) continue;
        EXPECT_EQ(clip->frequency(), 44100);
        EXPECT_EQ(clip->channels(), e.channels);
        EXPECT_GE(clip->length(), e.minSeconds);
        EXPECT_LE(clip->length(), e.maxSeconds);
        for (int ch = 0; ch < clip->channels(); ++ch) {
            std::vector<float> s = Channel(*clip, ch);
            float peak = 0;
            double mean = 0;
            for (float x : s) {
                peak = std::max(peak, std::fabs(x));
                mean += x;
            }
            mean /= double(s.size());
            EXPECT_LE(peak, minusOneDb);
            EXPECT_GE(peak, 0.25f);  // not lost under the others
            // The mean is the constant offset of the wave, which would waste headroom and click at
            // the start and end.
            EXPECT_LT(std::fabs(mean), 0.01);
            // Not harsh: the sample-to-sample change stays that of sound mostly below 5 kHz.
            float change = 0;
            {
                double sum = 0;
                for (std::size_t i = 1; i < s.size(); ++i)
                    sum += double(s[i] - s[i - 1]) * (s[i] - s[i - 1]);
                change = static_cast<float>(std::sqrt(sum / double(s.size())));
            }
            // For a sine of frequency f, the RMS of the steps divided by the RMS of the signal is
            // 2 sin(pi f / rate). At 5000 Hz and 44100 Hz that is about 0.70, and more
            // high-frequency energy pushes the ratio up.
            EXPECT_LT(change / Rms(s, 0, s.size()), 2 * std::sin(3.14159f * 5000 / 44100));
            // The name is made a std::string because comparing two const char pointers would
            // compare addresses. The music is left out since it must not fade at its ends.
            if (std::string(e.name) != "bgm") {
                // One-shots start and end in silence: no click at either end.
                EXPECT_LT(std::fabs(s.front()), 1e-3f);
                EXPECT_LT(std::fabs(s.back()), 1e-3f);
                // The last 220 samples are about 5 ms, so the tail as a whole must be quiet, not
                // just the final sample.
                EXPECT_LT(Rms(s, s.size() - 220, s.size()), 0.01f);
            }
        }
    }
}

TEST(GeneratedSounds, NoTwoSoundTheSame) {
    std::vector<std::pair<const char*, Features>> all;
    for (const Expected& e : kSounds)
        if (auto clip = Load(e.name)) all.emplace_back(e.name, Describe(*clip));
    for (std::size_t a = 0; a < all.size(); ++a)
        for (std::size_t b = a + 1; b < all.size(); ++b) {
            const Features &x = all[a].second, &y = all[b].second;
            // Two sounds count as the same only if length, loudness and crossing rate all lie
            // within 10 percent. A clear difference in one of them is enough.
            bool same = Near(x.seconds, y.seconds, 0.1f) && Near(x.rms, y.rms, 0.1f) &&
                        Near(x.crossingsPerSecond, y.crossingsPerSecond, 0.1f);
            EXPECT_FALSE(same) << all[a].first << " and " << all[b].first;
        }
}

TEST(GeneratedSounds, TheMusicLoopsWithoutASeam) {
    auto clip = Load("bgm");
    ASSERT_TRUE(clip);
    const std::size_t halfSecond = 22050;
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        std::vector<float> s = Channel(*clip, ch);
        std::vector<float> steps;
        for (std::size_t i = 1; i < s.size(); ++i) steps.push_back(std::fabs(s[i] - s[i - 1]));
        // Puts the 99.9th percentile step at its sorted place without sorting the rest, so only
        // this index may be read afterwards. Using the percentile rather than the maximum keeps a
        // few extreme steps from loosening the limit.
        std::nth_element(steps.begin(), steps.begin() + steps.size() * 999 / 1000, steps.end());
        const float usual = steps[steps.size() * 999 / 1000];
        // From the last sample back to the first is a step like any other...
        EXPECT_LE(std::fabs(s.front() - s.back()), usual);
        // ...and the level carries on: no fade at either end.
        float head = Rms(s, 0, halfSecond), tail = Rms(s, s.size() - halfSecond, s.size());
        // Needed beside the comparison below, which two silent ends would pass.
        EXPECT_GT(head, 0.05f);
        // With a share of 0.5, the quieter end must have at least half the level of the louder
        // one.
        EXPECT_TRUE(Near(head, tail, 0.5f)) << head << " " << tail;
    }
}
