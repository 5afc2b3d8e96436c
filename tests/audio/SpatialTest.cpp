// Sounds of the scene: the cap on capped voices and its steal rule, the pan law and pitch in
// the voice mixer; then spatial sources in a world heard from the main camera (the distance
// law, the pan, pinned one-shots, the cap over a crowd) and their per-play variation, all
// through the null backend or one that keeps what it renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/VoiceMixer.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "tests/audio/AudioTestFiles.h"

using namespace engine;
using namespace audiotest;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

AudioClip Constant(int frames, float value) {
    return AudioClip("level", 44100, 1,
                     std::vector<float>(static_cast<std::size_t>(frames), value));
}

VoiceParams Capped(float gain) {
    VoiceParams p;
    p.gain = gain;
    p.capped = true;
    return p;
}

}  // namespace

TEST(VoiceCap, ANewVoiceTakesTheQuietestPlaceOrIsRefused) {
    const AudioClip clip = Constant(44100, 0.1f);
    VoiceMixer m;
    m.SetCap(3);
    VoiceId a = m.Play(clip, Capped(0.5f));
    VoiceId b = m.Play(clip, Capped(0.2f));
    VoiceId c = m.Play(clip, Capped(0.8f));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(m.cappedVoices(), 3);

    // Louder than the quietest: it takes that one's place.
    VoiceId d = m.Play(clip, Capped(0.6f));
    ASSERT_TRUE(d);
    EXPECT_FALSE(m.IsActive(b));
    EXPECT_TRUE(m.IsActive(a) && m.IsActive(c));
    EXPECT_EQ(m.cappedVoices(), 3);

    // Quieter than every capped voice: not started, nothing given up.
    EXPECT_FALSE(m.Play(clip, Capped(0.1f)));
    EXPECT_TRUE(m.IsActive(a) && m.IsActive(c) && m.IsActive(d));

    // Voices that are not capped neither count nor give way.
    std::vector<VoiceId> plain;
    for (int i = 0; i < 20; ++i) plain.push_back(m.Play(clip, 0.01f, 0, false, nullptr));
    EXPECT_EQ(m.cappedVoices(), 3);
    EXPECT_TRUE(m.Play(clip, Capped(0.7f)));  // gives a's 0.5 up, not a plain voice
    EXPECT_FALSE(m.IsActive(a));
    for (VoiceId v : plain) EXPECT_TRUE(m.IsActive(v));
    EXPECT_EQ(m.activeVoices(), 23);
}

TEST(VoiceCap, AmongEqualsTheOldestGivesWayAndAVoiceNearItsEndCountsQuieter) {
    const AudioClip clip = Constant(4410, 0.1f);
    VoiceMixer m;
    m.SetCap(2);
    VoiceId first = m.Play(clip, Capped(0.5f));
    VoiceId second = m.Play(clip, Capped(0.5f));
    VoiceId third = m.Play(clip, Capped(0.5f));
    EXPECT_FALSE(m.IsActive(first));
    EXPECT_TRUE(m.IsActive(second) && m.IsActive(third));

    // Three quarters of `second` and `third` played: a fresh voice a little quieter than they
    // were at their start still counts louder, and takes the older one's place.
    std::vector<float> out(2 * 3300);
    m.Render(out.data(), 3300);
    VoiceId late = m.Play(clip, Capped(0.3f));
    ASSERT_TRUE(late);
    EXPECT_FALSE(m.IsActive(second));
    EXPECT_TRUE(m.IsActive(third));

    // The cap is at least one and at most the table.
    m.SetCap(0);
    EXPECT_EQ(m.cap(), 1);
    m.SetCap(1000);
    EXPECT_EQ(m.cap(), VoiceMixer::kMaxVoices);
}

TEST(VoiceMixerPan, TheNearSideKeepsItsLevelAndTheFarSideFalls) {
    struct Case {
        float pan, left, right;
    };
    const float s = std::sqrt(2.0f);
    const Case cases[] = {
        {0, 1, 1},
        {1, 0, 1},
        {-1, 1, 0},
        {0.5f, s * std::cos(0.75f * 1.5707964f), 1},
        {-0.5f, 1, s * std::cos(0.75f * 1.5707964f)},
        {3, 0, 1},    // clamped
        {NAN, 1, 1},  // centre
    };
    const AudioClip clip = Constant(512, 0.25f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        float l = -1, r = -1;
        PanGains(c.pan, l, r);
        EXPECT_NEAR(l, c.left, 1e-5f);
        EXPECT_NEAR(r, c.right, 1e-5f);
        // And so in what is rendered.
        VoiceMixer m;
        VoiceParams p;
        p.gain = 0.8f;
        p.pan = c.pan;
        m.Play(clip, p);
        std::vector<float> out(2 * 64);
        m.Render(out.data(), 64);
        EXPECT_NEAR(out[2 * 10], 0.25f * 0.8f * c.left, 1e-5f);
        EXPECT_NEAR(out[2 * 10 + 1], 0.25f * 0.8f * c.right, 1e-5f);
    }
}

TEST(VoiceMixerPitch, APitchPlaysTheClipFasterOrSlower) {
    const AudioClip clip = Constant(1000, 0.25f);
    struct Case {
        float pitch;
        int frames;  // until the clip is over
    };
    for (const Case& c : {Case{1, 1000}, Case{2, 500}, Case{0.5f, 2000}, Case{10, 250}}) {
        SCOPED_TRACE(c.pitch);
        VoiceMixer m;
        VoiceParams p;
        p.pitch = c.pitch;
        VoiceId v = m.Play(clip, p);
        EXPECT_NEAR(m.Pitch(v), std::clamp(c.pitch, 0.25f, 4.0f), 1e-6f);
        std::vector<float> out(2 * 4000);
        m.Render(out.data(), c.frames - 1);
        EXPECT_TRUE(m.IsActive(v));
        m.Render(out.data(), 1);
        EXPECT_FALSE(m.IsActive(v));
    }
}

namespace {

// A world with a camera at the origin looking along +z (its right is +x), a mixer without
// variation unless a test asks for it, and a constant clip whose level is easy to follow.
class Spatial : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir.path() / "level.wav", Wav(Level(2.0, 44100, 8192)));
        WriteFile(dir.path() / "hit.wav", Wav(Tone(0.3)));
        AudioClips::SetFolder(dir.str());
        capture = std::make_shared<CaptureBackend>();
        Audio::Install(capture);
        world = std::make_unique<World>();
        Entity* cam = world->CreateEntity("Main Camera");
        cam->tag = "MainCamera";
        camera = cam->AddComponent<Camera>();
        mix = world->CreateEntity("Mixer")->AddComponent<AudioMixer>();
        mix->pitchVariation = 0;
        mix->volumeVariation = 0;
    }
    void TearDown() override {
        world.reset();
        Audio::Install(nullptr);
        AudioClips::SetFolder(AudioClips::DefaultFolder());
    }
    AudioSource* NewSource(Vec3 at, const char* clip = "level") {
        Entity* e = world->CreateEntity("Speaker");
        e->transform().setPosition(at);
        auto* s = e->AddComponent<AudioSource>();
        s->clip = AudioClipRef::Named(clip);
        s->output = "SFX";
        s->spatial = true;
        return s;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->RunFrame(kFrame);
    }
    // The last frame's level on each side.
    float Left() const { return Peak(0); }
    float Right() const { return Peak(1); }
    float Peak(int ch) const {
        float p = 0;
        for (std::size_t i = static_cast<std::size_t>(ch); i < capture->last.size(); i += 2)
            p = std::max(p, std::fabs(capture->last[i]));
        return p;
    }
    VoiceMixer& mixer() { return capture->mixer(); }

    TempDir dir;
    std::shared_ptr<CaptureBackend> capture;
    std::unique_ptr<World> world;
    Camera* camera = nullptr;
    AudioMixer* mix = nullptr;
    const float level = 8192 / 32768.0f;
};

}  // namespace

TEST_F(Spatial, LevelFallsAsMinDistanceOverDistanceBetweenTheTwoDistances) {
    mix->minDistance = 10;
    mix->maxDistance = 80;
    struct Case {
        float distance, gain;
    };
    const Case cases[] = {{0, 1},      {5, 1},       {10, 1},       {20, 0.5f},
                          {40, 0.25f}, {80, 0.125f}, {160, 0.125f}, {1e6f, 0.125f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        AudioSource* s = NewSource({0, 0, c.distance});
        s->loop = true;
        s->Play();
        Frames(2);  // the first frame may ramp
        EXPECT_NEAR(Left(), level * c.gain, 1e-5f);
        EXPECT_NEAR(Right(), level * c.gain, 1e-5f);  // straight ahead: centred
        world->Destroy(&s->entity());
        Frames(1);
    }
    // Behind the camera is as far as in front of it, and the camera's own turn does not
    // change the distance.
    camera->transform().setEulerAngles({0, 180, 0});
    AudioSource* s = NewSource({0, 0, 40});
    s->loop = true;
    s->Play();
    Frames(2);
    EXPECT_NEAR(Left(), level * 0.25f, 1e-5f);
}

TEST_F(Spatial, APlaceToTheSideIsPannedByTheSidewaysShareOfItsDirection) {
    mix->minDistance = 100;  // every case within it: only the pan changes the level
    struct Case {
        Vec3 at;
        float pan;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 0, 10}, 0},  {{10, 0, 0}, 1}, {{-10, 0, 0}, -1}, {{10, 0, 10}, h},
        {{-5, 0, 5}, -h}, {{0, 10, 0}, 0}, {{10, 0, -10}, h},  // behind: the same side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
        AudioSource* s = NewSource(c.at);
        s->loop = true;
        s->Play();
        Frames(2);
        float l = 0, r = 0;
        PanGains(c.pan, l, r);
        EXPECT_NEAR(Left(), level * l, 1e-4f);
        EXPECT_NEAR(Right(), level * r, 1e-4f);
        world->Destroy(&s->entity());
        Frames(1);
    }
    // The camera turned to face +x: a sound at +x is now ahead, one at +z to its left.
    camera->transform().setEulerAngles({0, 90, 0});
    AudioSource* ahead = NewSource({10, 0, 0});
    ahead->loop = true;
    ahead->Play();
    Frames(2);
    EXPECT_NEAR(Left(), Right(), 1e-4f);
    ahead->Stop();
    AudioSource* side = NewSource({0, 0, 10});
    side->loop = true;
    side->Play();
    Frames(2);
    EXPECT_NEAR(Left(), level, 1e-4f);
    EXPECT_NEAR(Right(), 0, 1e-4f);
}

TEST_F(Spatial, SoundsFollowTheirSourceUnlessPinnedAndPlainSourcesIgnoreTheListener) {
    mix->minDistance = 10;
    AudioSource* s = NewSource({0, 0, 10});
    s->PlayOneShot(s->clip);
    s->PlayOneShotAt(s->clip, {0, 0, 10});
    Frames(2);
    EXPECT_NEAR(Left(), 2 * level, 1e-4f);
    // Moved to 40 m: the one-shot that follows it falls to a quarter, the pinned one stays.
    s->transform().setPosition({0, 0, 40});
    Frames(2);
    EXPECT_NEAR(Left(), level * 1.25f, 1e-4f);
    s->Stop();

    // A plain source is heard as it is, wherever it and the camera are.
    AudioSource* plain = NewSource({-50, 0, 300});
    plain->spatial = false;
    plain->loop = true;
    plain->Play();
    Frames(2);
    EXPECT_NEAR(Left(), level, 1e-5f);
    EXPECT_NEAR(Right(), level, 1e-5f);
    plain->Stop();

    // Without a camera, a spatial source plays as a plain one.
    world->Destroy(&camera->entity());
    Frames(1);
    AudioSource* far = NewSource({-50, 0, 300});
    far->loop = true;
    far->Play();
    Frames(2);
    EXPECT_NEAR(Left(), level, 1e-5f);
    EXPECT_NEAR(Right(), level, 1e-5f);
}

TEST_F(Spatial, ACrowdHitOnOneFrameSoundsOnlyItsNearestUpToTheCap) {
    // 126 fighters in a line going away from the camera, all struck in the same frame, in
    // an order that is not their distance's.
    mix->maxSpatialVoices = 12;
    mix->minDistance = 1;
    mix->maxDistance = 1000;
    Frames(1);  // the cap reaches the voice mixer
    std::vector<AudioSource*> crowd;
    for (int i = 0; i < 126; ++i)
        crowd.push_back(NewSource({0, 0, 2.0f + float((i * 37) % 126)}, "hit"));
    for (AudioSource* s : crowd) s->Play();
    EXPECT_EQ(mixer().cappedVoices(), 12);
    Frames(1);
    std::vector<float> playing;
    for (AudioSource* s : crowd)
        if (s->isPlaying()) playing.push_back(s->transform().position().z);
    ASSERT_EQ(playing.size(), 12u);
    std::sort(playing.begin(), playing.end());
    for (std::size_t i = 0; i < playing.size(); ++i) EXPECT_EQ(playing[i], 2.0f + float(i));

    // A plain sound still plays over the full cap.
    AudioSource* ui = NewSource({0, 0, 0}, "hit");
    ui->spatial = false;
    ui->Play();
    EXPECT_TRUE(ui->isPlaying());
    EXPECT_EQ(mixer().cappedVoices(), 12);
}

TEST_F(Spatial, EachPlayVariesDeterministicallyWithinTheSettingsAndDrawsNoGameRandom) {
    mix->pitchVariation = 0.05f;
    mix->volumeVariation = 0.2f;
    mix->minDistance = 100;
    mix->maxSpatialVoices = 64;
    // The same plays in two fresh worlds vary the same way.
    auto plays = [&]() {
        std::vector<std::pair<float, float>> heard;
        AudioSource* s = NewSource({0, 0, 5}, "hit");
        for (int i = 0; i < 40; ++i) {
            s->Play();
            Frames(1);
            // Pitch from the clip's progress in one frame; level from the loudest sample.
            heard.emplace_back(s->time() / kFrame, capture->peak());
            s->Stop();
            Frames(1);  // its fade-out, heard alone
        }
        world->Destroy(&s->entity());
        Frames(1);
        return heard;
    };
    const auto first = plays();
    TearDown();
    SetUp();
    mix->pitchVariation = 0.05f;
    mix->volumeVariation = 0.2f;
    mix->minDistance = 100;
    mix->maxSpatialVoices = 64;
    Random::InitState(7);
    const std::uint64_t gameRandom = Random::Generator().state();
    const auto second = plays();
    EXPECT_EQ(Random::Generator().state(), gameRandom);
    EXPECT_EQ(first, second);

    float lowPitch = 2, highPitch = 0, lowLevel = 2, highLevel = 0;
    for (const auto& [pitch, peak] : first) {
        lowPitch = std::min(lowPitch, pitch);
        highPitch = std::max(highPitch, pitch);
        lowLevel = std::min(lowLevel, peak);
        highLevel = std::max(highLevel, peak);
    }
    EXPECT_GE(lowPitch, 0.95f - 1e-4f);
    EXPECT_LE(highPitch, 1.05f + 1e-4f);
    EXPECT_GT(highPitch - lowPitch, 0.05f);  // it does vary, over much of the range
    EXPECT_LE(highLevel, 0.5f + 1e-3f);      // the tone's own peak: never louder
    EXPECT_GE(lowLevel, 0.5f * 0.8f - 1e-3f);
    EXPECT_GT(highLevel - lowLevel, 0.04f);
}
