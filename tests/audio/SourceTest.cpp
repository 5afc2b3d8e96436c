// Audio sources in a world: deterministic playback time with the null backend (1/60 s a
// frame), pause, loops, overlapping one-shots, routing through the mixer groups, and the
// ends of a source's and a world's life.
#include <gtest/gtest.h>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/World.h"
#include "tests/audio/AudioTestFiles.h"

using namespace engine;
using namespace audiotest;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        // Half a second at three rates, a tenth of a second, and a quiet level to measure.
        WriteFile(dir.path() / "half.wav", Wav(Tone(0.5)));
        WriteFile(dir.path() / "half22.wav", Wav(Tone(0.5, 22050), 1, 22050));
        WriteFile(dir.path() / "half88.wav", Wav(Tone(0.5, 88200), 1, 88200));
        WriteFile(dir.path() / "short.wav", Wav(Tone(0.1)));
        WriteFile(dir.path() / "level.wav", Wav(Level(1.0, 44100, 8192)));
        AudioClips::SetFolder(dir.str());
        Audio::Install(backend);
        world = std::make_unique<World>();
    }
    void TearDown() override {
        world.reset();
        Audio::Install(nullptr);
        AudioClips::SetFolder(AudioClips::DefaultFolder());
    }

    AudioSource* NewSource(const char* clip, const char* output = "") {
        Entity* e = world->CreateEntity("Speaker");
        auto* s = e->AddComponent<AudioSource>();
        s->clip = AudioClipRef::Named(clip);
        EXPECT_TRUE(s->clip) << clip;
        s->output = output;
        return s;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->RunFrame(kFrame);
    }
    VoiceMixer& mixer() { return backend->mixer(); }

    TempDir dir;
    std::shared_ptr<AudioBackend> backend = MakeNullAudioBackend();
    std::unique_ptr<World> world;
};

}  // namespace

TEST_F(Sources, AClipPlaysForExactlyItsLengthInFrames) {
    // 0.5 s is 30 frames at 1/60 s, whatever rate the file has.
    for (const char* name : {"half", "half22", "half88"}) {
        SCOPED_TRACE(name);
        AudioSource* s = NewSource(name);
        s->Play();
        EXPECT_TRUE(s->isPlaying());
        Frames(15);
        EXPECT_FLOAT_EQ(s->time(), 0.25f);
        Frames(14);
        EXPECT_TRUE(s->isPlaying());
        Frames(1);
        EXPECT_FALSE(s->isPlaying());
        EXPECT_EQ(s->time(), 0.0f);
        EXPECT_EQ(mixer().activeVoices(), 0);
    }
}

TEST_F(Sources, PauseHoldsTheTimeAndPlayRestarts) {
    AudioSource* s = NewSource("half");
    s->Play();
    Frames(6);
    s->Pause();
    EXPECT_FALSE(s->isPlaying());
    Frames(60);
    EXPECT_FLOAT_EQ(s->time(), 0.1f);
    s->UnPause();
    EXPECT_TRUE(s->isPlaying());
    Frames(24);
    EXPECT_FALSE(s->isPlaying());  // 6 + 24 frames of play: over

    s->Play();
    Frames(12);
    s->Play();  // from the start again, one voice only
    EXPECT_EQ(s->time(), 0.0f);
    EXPECT_EQ(mixer().activeVoices(), 1);
    s->Stop();
    EXPECT_FALSE(s->isPlaying());
    s->UnPause();  // nothing to resume
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(Sources, ALoopKeepsPlayingAndWrapsItsTime) {
    AudioSource* s = NewSource("half");
    s->loop = true;
    s->Play();
    Frames(75);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_FLOAT_EQ(s->time(), 0.25f);
    // Loop switched off while playing: the clip ends at its next end.
    s->loop = false;
    Frames(14);
    EXPECT_TRUE(s->isPlaying());
    Frames(1);
    EXPECT_FALSE(s->isPlaying());
}

TEST_F(Sources, OneShotsOverlapAndEndOnTheirOwn) {
    AudioSource* s = NewSource("half");
    s->Play();
    AudioClipRef shortClip = AudioClipRef::Named("short");
    for (int i = 0; i < 3; ++i) s->PlayOneShot(shortClip, 0.5f);
    EXPECT_EQ(mixer().activeVoices(), 4);
    EXPECT_EQ(mixer().activeVoicesOf(*shortClip.clip), 3);
    Frames(5);
    EXPECT_EQ(mixer().activeVoicesOf(*shortClip.clip), 3);
    Frames(1);  // 0.1 s: the one-shots are over, the clip plays on
    EXPECT_EQ(mixer().activeVoicesOf(*shortClip.clip), 0);
    EXPECT_TRUE(s->isPlaying());

    // Stop ends the one-shots too; a one-shot alone does not make the source "playing".
    s->PlayOneShot(shortClip);
    s->Stop();
    EXPECT_EQ(mixer().activeVoices(), 0);
    s->PlayOneShot(shortClip);
    EXPECT_FALSE(s->isPlaying());
    s->PlayOneShot({});  // no clip: nothing
    EXPECT_EQ(mixer().activeVoices(), 1);
}

TEST_F(Sources, SourcesFallSilentWhenDisabledOrWhenTheirWorldEnds) {
    AudioSource* s = NewSource("half");
    s->loop = true;
    s->Play();
    s->PlayOneShot(s->clip);
    s->entity().SetActive(false);
    EXPECT_EQ(mixer().activeVoices(), 0);
    s->Play();  // an inactive source plays nothing
    EXPECT_EQ(mixer().activeVoices(), 0);

    // playOnAwake: it starts whenever it becomes active.
    s->playOnAwake = true;
    s->entity().SetActive(true);
    EXPECT_TRUE(s->isPlaying());
    s->setEnabled(false);
    EXPECT_EQ(mixer().activeVoices(), 0);
    s->setEnabled(true);
    EXPECT_TRUE(s->isPlaying());

    NewSource("short")->Play();
    EXPECT_EQ(mixer().activeVoices(), 2);
    world.reset();
    EXPECT_EQ(mixer().activeVoices(), 0);
}

TEST_F(Sources, DestroyingASourceStopsIt) {
    AudioSource* s = NewSource("half");
    s->Play();
    world->Destroy(&s->entity());
    Frames(1);
    EXPECT_EQ(mixer().activeVoices(), 0);
}

// What reaches the device: volume, the source's group, and the mixer's parameters.
class Routing : public Sources {
protected:
    void SetUp() override {
        capture = std::make_shared<CaptureBackend>();
        backend = capture;
        Sources::SetUp();
        Entity* m = world->CreateEntity("Mixer");
        mix = m->AddComponent<AudioMixer>();
    }
    std::shared_ptr<CaptureBackend> capture;
    AudioMixer* mix = nullptr;
};

TEST_F(Routing, GroupsFollowTheActiveMixerAtTheEndOfEachFrame) {
    const float level = 8192 / 32768.0f;
    AudioSource* sfx = NewSource("level", "SFX");
    sfx->loop = true;
    sfx->Play();
    Frames(2);
    EXPECT_FLOAT_EQ(capture->peak(), level);

    struct Case {
        const char* what;
        float master, sfxDb, bgm;
        const char* output;
        float volume, expected;
    };
    const Case cases[] = {
        {"all at 0 dB", 0, 0, 0, "SFX", 1, level},
        {"SFX silenced", 0, -80, 0, "SFX", 1, 0},
        {"SFX at half", 0, -6.0206f, 0, "SFX", 1, level / 2},
        {"Master at a tenth", -20, 0, 0, "SFX", 1, level / 10},
        {"BGM silenced, SFX plays", 0, 0, -80, "SFX", 1, level},
        {"on BGM now", 0, 0, -80, "BGM", 1, 0},
        {"on Master: SFX does not matter", 0, -80, -80, "Master", 1, level},
        {"straight to the device", -80, -80, -80, "", 1, level},
        {"source volume", 0, 0, 0, "SFX", 0.25f, level / 4},
        {"source volume above 1 counts as 1", 0, 0, 0, "SFX", 3, level},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mix->SetFloat("MasterVol", c.master);
        mix->SetFloat("SFXVol", c.sfxDb);
        mix->SetFloat("BGMVol", c.bgm);
        sfx->output = c.output;
        sfx->volume = c.volume;
        Frames(2);  // the first frame ramps to the new level
        EXPECT_NEAR(capture->peak(), c.expected, 1e-5f);
    }

    // Without an active mixer every group plays at full level.
    mix->SetFloat("SFXVol", -80);
    sfx->output = "SFX";
    sfx->volume = 1;
    mix->setEnabled(false);
    Frames(2);
    EXPECT_FLOAT_EQ(capture->peak(), level);
    EXPECT_EQ(world->system<AudioSystem>()->activeMixer(), nullptr);
    // The mixer enabled last is the one that counts.
    Entity* second = world->CreateEntity("Second mixer");
    AudioMixer* other = second->AddComponent<AudioMixer>();
    other->SetFloat("SFXVol", -6.0206f);
    mix->setEnabled(true);
    EXPECT_EQ(world->system<AudioSystem>()->activeMixer(), mix);
    mix->setEnabled(false);
    EXPECT_EQ(world->system<AudioSystem>()->activeMixer(), other);
    Frames(2);
    EXPECT_NEAR(capture->peak(), level / 2, 1e-5f);
}

TEST_F(Routing, OneShotsFollowTheirSourcesVolume) {
    AudioSource* s = NewSource("level", "SFX");
    s->volume = 0.5f;
    s->PlayOneShot(s->clip, 0.5f);
    Frames(1);
    EXPECT_NEAR(capture->peak(), 8192 / 32768.0f / 4, 1e-6f);
    s->volume = 1;
    Frames(2);
    EXPECT_NEAR(capture->peak(), 8192 / 32768.0f / 2, 1e-6f);
}
