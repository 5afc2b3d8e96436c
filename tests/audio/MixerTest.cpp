// The voice mixer (rendering, resampling, loops, buses, stops, stealing, clipping) and the
// mixer groups' decibel parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/VoiceMixer.h"

using namespace engine;

namespace {

// Samples 0.1, 0.2, ... (mono) so a position in the output tells where the clip was.
AudioClip Ramp(int frames, int rate = 44100, int channels = 1) {
    // The ramp counts through the interleaved samples, so a stereo frame holds two successive
    // values: frame 0 is 0.01 left and 0.02 right, frame 1 is 0.03 and 0.04.
    std::vector<float> s(static_cast<std::size_t>(frames * channels));
    // Starting at 0.01 keeps the first sample distinct from silence. Long ramps pass full scale,
    // for example 10.0 at sample 1000, so tests that render them use a small gain to stay clear of
    // the soft clipping.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.01f * static_cast<float>(i + 1);
    return AudioClip("ramp", rate, channels, std::move(s));
}

AudioClip Constant(int frames, float value) {
    return AudioClip("level", 44100, 1,
                     std::vector<float>(static_cast<std::size_t>(frames), value));
}

std::vector<float> Render(VoiceMixer& m, int frames) {
    // Two floats a frame, left then right. The fill of -9 lies outside what the mixer can output,
    // so a sample that Render skipped or added to, instead of overwriting, shows up.
    std::vector<float> out(2 * static_cast<std::size_t>(frames), -9.0f);
    m.Render(out.data(), frames);
    return out;
}

}  // namespace

TEST(VoiceMixer, PlaysAClipSampleForSampleAtItsGain) {
    AudioClip mono = Ramp(8);
    AudioClip stereo = Ramp(4, 44100, 2);
    VoiceMixer m;
    // The arguments are clip, gain, bus, loop and owner. Bus 0 goes straight to the device.
    VoiceId a = m.Play(mono, 0.5f, 0, false, nullptr);
    ASSERT_TRUE(a);
    auto out = Render(m, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], 0.5f * 0.01f * (i + 1));
        // A mono clip goes to both sides at the same level, not split between them.
        EXPECT_FLOAT_EQ(out[2 * i + 1], out[2 * i]);
    }
    // Time is the position in the clip in seconds: 4 frames at 44100 Hz.
    EXPECT_NEAR(m.Time(a), 4.0 / 44100, 1e-12);
    m.Stop(a);

    // A new mixer, because the voice just stopped would still be fading out in the next block of
    // the old one.
    VoiceMixer s;
    s.Play(stereo, 1, 0, false, nullptr);
    out = Render(s, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], 0.01f * (2 * i + 1));
        EXPECT_FLOAT_EQ(out[2 * i + 1], 0.01f * (2 * i + 2));
    }
}

TEST(VoiceMixer, OneShotsEndAndLoopsWrapSeamlessly) {
    AudioClip clip = Ramp(10);
    VoiceMixer m;
    VoiceId once = m.Play(clip, 1, 0, false, nullptr);
    // A single block longer than the clip, so the end falls inside it: ten frames of sound, then
    // the mixer must fill the other fifteen with silence.
    auto out = Render(m, 25);
    EXPECT_FALSE(m.IsActive(once));
    EXPECT_EQ(m.activeVoices(), 0);
    EXPECT_FLOAT_EQ(out[2 * 9], 0.10f);
    for (int i = 10; i < 25; ++i) EXPECT_EQ(out[2 * i], 0.0f) << i;

    VoiceId loop = m.Play(clip, 1, 0, true, nullptr);
    out = Render(m, 25);
    EXPECT_TRUE(m.IsActive(loop));
    // The block wraps twice, at frames 10 and 20, with no gap or repeated sample. Frame 12 is clip
    // sample 2, or 0.03.
    for (int i = 0; i < 25; ++i) EXPECT_FLOAT_EQ(out[2 * i], 0.01f * (i % 10 + 1)) << i;
    // 25 frames into a 10-frame loop leave the position at 5, so Time wraps with the clip instead
    // of adding up.
    EXPECT_NEAR(m.Time(loop), 5.0 / 44100, 1e-12);
    // Turned into a one-shot, it ends at the end of the clip.
    m.SetLoop(loop, false);
    Render(m, 5);
    EXPECT_FALSE(m.IsActive(loop));
}

TEST(VoiceMixer, ClipsAtOtherRatesAreResampledToTheDeviceRate) {
    struct Case {
        int clipRate, frames, lastsFor;
    };
    // The length in output frames is frames * 44100 / clipRate: 100 frames at 22050 Hz last 200,
    // at 88200 Hz they last 50.
    const Case cases[] = {{22050, 100, 200}, {88200, 100, 50}, {44100, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipRate);
        AudioClip clip = Ramp(c.frames, c.clipRate);
        VoiceMixer m(44100);
        VoiceId v = m.Play(clip, 1, 0, false, nullptr);
        // Stops one frame short, so the two checks pin the end to the exact output frame: still
        // active here, over after one more.
        Render(m, c.lastsFor - 1);
        EXPECT_TRUE(m.IsActive(v));
        Render(m, 1);
        EXPECT_FALSE(m.IsActive(v));
    }
    // Halfway between two samples, the output lies halfway between them.
    AudioClip slow = Ramp(4, 22050);
    VoiceMixer m(44100);
    m.Play(slow, 1, 0, false, nullptr);
    auto out = Render(m, 4);
    EXPECT_FLOAT_EQ(out[0], 0.01f);
    // Each output frame moves half a clip frame at this rate. Output frame 1 is at position 0.5,
    // between 0.01 and 0.02, which gives 0.015.
    EXPECT_FLOAT_EQ(out[2], 0.015f);
    EXPECT_FLOAT_EQ(out[4], 0.02f);
}

TEST(VoiceMixer, BusGainsApplyAndRampOverOneBlock) {
    AudioClip level = Constant(10000, 0.5f);
    VoiceMixer m;
    m.Play(level, 1, 2, true, nullptr);
    // Set before anything has been rendered, the gain holds from the first sample; there is no
    // ramp down from full level.
    m.SetBusGain(2, 0);
    auto out = Render(m, 100);
    for (float s : out) EXPECT_EQ(s, 0.0f);
    // Raised to 0.5: a linear ramp across the next block, then steady.
    m.SetBusGain(2, 0.5f);
    out = Render(m, 100);
    // In frame i the bus gain is 0.5 * (i + 1) / 100, times the clip's 0.5. Frame 0 gives 0.0025,
    // frame 49 gives 0.125, and frame 99 reaches the full 0.25.
    EXPECT_NEAR(out[0], 0.5f * 0.5f / 100, 1e-6);
    EXPECT_NEAR(out[2 * 49], 0.5f * 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(out[2 * 99], 0.25f);
    for (int i = 1; i < 100; ++i) EXPECT_GT(out[2 * i], out[2 * (i - 1)]);
    out = Render(m, 10);
    for (float s : out) EXPECT_FLOAT_EQ(s, 0.25f);
    // Other buses are not touched; bus 0 is the device itself.
    EXPECT_EQ(m.busGain(0), 1.0f);
    m.SetBusGain(1, std::nanf(""));
    // A gain that is not a number is stored as 0. Kept as it is, it would turn every sample of the
    // bus into NaN.
    EXPECT_EQ(m.busGain(1), 0.0f);
}

TEST(VoiceMixer, AStoppedVoiceFadesOutOverTheNextBlockThenFreesItsSlot) {
    AudioClip level = Constant(10000, 0.5f);
    VoiceMixer m;
    VoiceId v = m.Play(level, 1, 0, false, nullptr);
    Render(m, 10);
    m.Stop(v);
    // To callers the voice is gone as soon as Stop returns, although its slot stays in use until
    // the next block has faded it out.
    EXPECT_FALSE(m.IsActive(v));
    EXPECT_EQ(m.activeVoices(), 0);
    auto out = Render(m, 50);
    // The fade begins close to the old level of 0.5 and falls steadily to zero by the block's last
    // frame, since a jump at either end would be heard as a click.
    EXPECT_GT(out[0], 0.45f);
    EXPECT_NEAR(out[2 * 49], 0.0f, 1e-6f);
    for (int i = 1; i < 50; ++i) EXPECT_LT(out[2 * i], out[2 * (i - 1)]);
    out = Render(m, 10);
    for (float s : out) EXPECT_EQ(s, 0.0f);
    // A stale handle does nothing to the voice that now has its slot.
    VoiceId w = m.Play(level, 1, 0, false, nullptr);
    // Both handles name the same slot, so a handle must hold more than the slot number for the old
    // one to be told apart. The calls on v below must leave w untouched.
    EXPECT_EQ(w.slot, v.slot);
    m.Stop(v);
    m.SetGain(v, 0);
    EXPECT_TRUE(m.IsActive(w));
    EXPECT_FLOAT_EQ(Render(m, 1)[0], 0.5f);
}

TEST(VoiceMixer, PauseHoldsThePositionAndStopOwnedByEndsOnlyThatOwnersVoices) {
    AudioClip clip = Ramp(1000);
    VoiceMixer m;
    // Only the addresses of these are used, as owner marks; their values do not matter.
    int a = 0, b = 0;
    VoiceId v = m.Play(clip, 0.01f, 0, false, &a);
    VoiceId w = m.Play(clip, 0.01f, 0, false, &b);
    Render(m, 100);
    m.SetPaused(v, true);
    EXPECT_TRUE(m.IsActive(v));
    EXPECT_TRUE(m.IsPaused(v));
    Render(m, 300);
    // The paused voice keeps the 100 frames it had played, while the other one goes on to 100 +
    // 300.
    EXPECT_NEAR(m.Time(v), 100.0 / 44100, 1e-12);
    EXPECT_NEAR(m.Time(w), 400.0 / 44100, 1e-12);
    m.SetPaused(v, false);
    auto out = Render(m, 1);
    // The voices resume at clip frames 100 and 400, whose samples are 1.01 and 4.01. The sum at
    // gain 0.01 is 0.0502, so the resumed voice is back at full gain in its first frame.
    EXPECT_FLOAT_EQ(out[0], 0.01f * (1.01f + 4.01f));
    m.StopOwnedBy(&a);
    EXPECT_FALSE(m.IsActive(v));
    EXPECT_TRUE(m.IsActive(w));
}

TEST(VoiceMixer, AFullTableGivesUpTheOneShotClosestToItsEnd) {
    AudioClip longClip = Ramp(5000), shortClip = Ramp(50), another = Ramp(40);
    VoiceMixer m;
    std::vector<VoiceId> voices;
    // Fills all slots but one with clips that have 5000 frames left; the last slot goes to one
    // with only 50, the clear choice to give up.
    for (int i = 0; i < VoiceMixer::kMaxVoices - 1; ++i)
        voices.push_back(m.Play(longClip, 0.01f, 0, false, nullptr));
    VoiceId soonOver = m.Play(shortClip, 0.01f, 0, false, nullptr);
    EXPECT_EQ(m.activeVoices(), VoiceMixer::kMaxVoices);
    VoiceId extra = m.Play(another, 0.01f, 0, false, nullptr);
    ASSERT_TRUE(extra);
    EXPECT_FALSE(m.IsActive(soonOver));
    // The new voice is counted by its own clip, which is why the test uses three. At 40 frames it
    // is shorter than the one it replaces, but only voices already playing are candidates.
    EXPECT_EQ(m.activeVoicesOf(another), 1);
    for (VoiceId v : voices) EXPECT_TRUE(m.IsActive(v));

    // Loops never give way: with only loops playing, nothing more starts.
    VoiceMixer loops;
    for (int i = 0; i < VoiceMixer::kMaxVoices; ++i) loops.Play(longClip, 0.01f, 0, true, nullptr);
    // Play returns an empty handle when it can free no slot, so callers have to expect one.
    EXPECT_FALSE(loops.Play(shortClip, 1, 0, false, nullptr));
    EXPECT_EQ(loops.activeVoicesOf(shortClip), 0);
}

TEST(VoiceMixer, TheMixIsSoftClippedNeverPastFullScale) {
    AudioClip loud = Constant(2000, 0.9f);
    VoiceMixer m;
    // Ten voices at 0.9 add up to 9.0 before clipping.
    for (int i = 0; i < 10; ++i) m.Play(loud, 1, 0, false, nullptr);
    auto out = Render(m, 100);
    for (float s : out) {
        EXPECT_LT(s, 1.0f);
        EXPECT_GT(s, 0.99f);
    }
    struct Case {
        float in, lo, hi;
    };
    // Values up to 0.8 pass unchanged, above that the curve bends towards 1, and negative input is
    // treated the same way. The huge input matters because a curve that only nears 1 can round to
    // exactly 1.0f, which the strict check below refuses.
    const Case cases[] = {{0.0f, 0.0f, 0.0f},  {0.5f, 0.5f, 0.5f},   {0.8f, 0.8f, 0.8f},
                          {0.9f, 0.87f, 0.9f}, {2.0f, 0.99f, 1.0f},  {-2.0f, -1.0f, -0.99f},
                          {1e9f, 0.99f, 1.0f}, {-0.3f, -0.3f, -0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        float y = SoftClip(c.in);
        EXPECT_GE(y, c.lo);
        EXPECT_LE(y, c.hi);
        EXPECT_LT(std::fabs(y), 1.0f);
    }
    // Monotonic and continuous through the knee.
    float previous = SoftClip(0.7f);
    // Input rises by 0.001 a step and output may rise by no more than 0.0011, so the slope stays
    // at about 1 or less and a jump at the knee would fail. The first pass compares the starting
    // value with itself, hence the check allows equality.
    for (float x = 0.7f; x < 3; x += 0.001f) {
        float y = SoftClip(x);
        EXPECT_GE(y, previous);
        EXPECT_LT(y - previous, 0.0011f);
        previous = y;
    }
}

TEST(AudioMixer, DecibelsTurnIntoGains) {
    struct Case {
        float db, gain;
    };
    // The gain is 10^(dB / 20), so -20 gives 0.1. Levels of -80 and below give exact silence,
    // levels above 20 are held at a gain of 10, and NaN counts as silence.
    const Case cases[] = {{0, 1},   {-6.0206f, 0.5f},  {-20, 0.1f},  {-40, 0.01f},
                          {-80, 0}, {-120, 0},         {6.0206f, 2}, {20, 10},
                          {60, 10}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(DecibelsToGain(c.db), c.gain, 1e-4f);
    }
}

TEST(AudioMixer, ParametersByNameAndGroupsFeedingMaster) {
    AudioMixer m;
    // Starts at a value no parameter has here, so the 0 below must have been written by GetFloat.
    float v = 99;
    EXPECT_TRUE(m.GetFloat("BGMVol", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(m.SetFloat("SFXVol", -6.0206f));
    EXPECT_TRUE(m.SetFloat("MasterVol", -20));
    EXPECT_TRUE(m.GetFloat("SFXVol", v));
    EXPECT_FLOAT_EQ(v, -6.0206f);
    // Names are matched with case. A refused call, for a wrong name or for NaN, leaves the stored
    // level alone, and a failed GetFloat leaves v as it was.
    EXPECT_FALSE(m.SetFloat("sfxvol", 0));
    EXPECT_FALSE(m.SetFloat("SFXVol", std::nanf("")));
    EXPECT_FALSE(m.GetFloat("Volume", v));
    EXPECT_FLOAT_EQ(v, -6.0206f);

    EXPECT_NEAR(m.GroupGain(AudioMixer::kMaster), 0.1f, 1e-5f);
    // A group's own gain is multiplied by Master's: 0.5 * 0.1 for SFX. BGM is at 0 dB, so it has
    // Master's 0.1 alone.
    EXPECT_NEAR(m.GroupGain(AudioMixer::kSFX), 0.05f, 1e-5f);
    EXPECT_NEAR(m.GroupGain(AudioMixer::kBGM), 0.1f, 1e-5f);
    m.SetFloat("MasterVol", -80);
    // Master at -80 dB has a gain of exactly 0, so it silences the groups under it whatever their
    // own levels are.
    EXPECT_EQ(m.GroupGain(AudioMixer::kBGM), 0.0f);
    EXPECT_EQ(AudioMixer::FindGroup("BGM"), AudioMixer::kBGM);
    EXPECT_EQ(AudioMixer::FindGroup("Music"), -1);
    EXPECT_STREQ(AudioMixer::GroupName(AudioMixer::kSFX), "SFX");
}
