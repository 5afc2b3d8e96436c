// The audio manager: its template, sounds by name, the effect, music and voice-over players,
// the cross-fade, the volume calls and the switches, played through the null backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "engine/tween/Tween.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"
#include "game/services/DontDestroy.h"
#include "tests/audio/AudioTestFiles.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::AudioData;
using game::AudioManager;
using game::AudioVolumeType;
using game::SoundType;

namespace {

using support::kFrame;

// A manager template with the cases the game's own list does not have: a second music
// piece, two entries of one name, an entry without a clip and voice-over.
const char* const kEdgeTemplate = R"({
  "name": "AudioManager",
  "components": [
    {"type": "AudioManager",
     "_listAudioData": [
       {"Name": "bgm", "SoundClip": "bgm", "SoundTypeEnum": "BGM", "Volume": 0.6},
       {"Name": "jingle", "SoundClip": "win", "SoundTypeEnum": "BGM", "Volume": 0.4},
       {"Name": "click", "SoundClip": "click"},
       {"Name": "click", "SoundClip": "fist"},
       {"Name": "spawn", "SoundClip": "spawn", "Volume": 0.5},
       {"Name": "fist", "SoundClip": "fist"},
       {"Name": "duck", "SoundClip": "duck"},
       {"Name": "hush"},
       {"Name": "vo", "SoundClip": "teriak", "SoundTypeEnum": "VoiceOver", "Volume": 0.7},
       {"Name": "vo2", "SoundClip": "lose", "SoundTypeEnum": "VoiceOver"}
     ],
     "_audioSourceSFX": "SFX:AudioSource", "_audioSourceBGM": "BGM:AudioSource",
     "_audioSourceVO": "VO:AudioSource", "_audioMixer": ".:AudioMixer"},
    {"type": "AudioMixer", "BGMVol": -10}
  ],
  "children": [
    {"name": "SFX", "components": [{"type": "AudioSource", "output": "SFX"}]},
    {"name": "BGM", "components": [{"type": "AudioSource", "output": "BGM", "loop": true}]},
    {"name": "VO", "components": [{"type": "AudioSource", "output": "Master"}]}
  ]
})";

// Each test gets its own directory with the edge template, then calls Start or StartEdge to build
// a world whose manager it drives. Results are read back on three levels: the voices in the mixer,
// the state of the manager's audio sources, and the named mixer parameters.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend goes in before a test can create a world, and TearDown takes it out only
        // after the world is gone, so a world never outlives the backend it was started with.
        Audio::Install(MakeNullAudioBackend());
        audiotest::WriteText(edge.path() / "Managers" / "AudioManager.json", kEdgeTemplate);
    }
    void TearDown() override {
        world.reset();
        Audio::Install(nullptr);
    }

    // Builds a world on the given content directory and returns its manager. The reference is good
    // until the next Start or TearDown, as both destroy the world.
    AudioManager& Start(const std::string& content) {
        // Without this reset the new world would be constructed while the old one still lived,
        // since the assignment below releases the old one last.
        world.reset();  // one world at a time
        world = std::make_unique<World>(WorldOptions{content, 0});
        AudioManager* m = AudioManager::Instance();
        EXPECT_TRUE(m);
        return *m;
    }
    AudioManager& StartEdge() { return Start(edge.str()); }
    // A frame is 1/60 s, and the times expected below are sums of such frames: 12 frames are 0.2
    // s.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world->RunFrame(kFrame);
    }
    VoiceMixer& mixer() { return world->system<AudioSystem>()->mixer(); }
    // Counts the voices by clip, not by entry name. The name has to resolve to a clip, since the
    // result is dereferenced unchecked.
    int VoicesOf(const char* clip) {
        return mixer().activeVoicesOf(*AudioClipRef::Named(clip).clip);
    }
    static float Param(AudioManager& m, const char* name) {
        // A value no test expects, so a lookup that leaves it unwritten cannot pass for a real
        // level.
        float v = 12345;
        EXPECT_TRUE(m.AudioMixer()->GetFloat(name, v));
        return v;
    }
    // A source without a clip reads as "none", so a failed comparison prints a name and nothing
    // null is dereferenced.
    static std::string ClipName(const AudioSource* s) {
        return s->clip ? s->clip.clip->name() : "none";
    }

    audiotest::TempDir edge;
    support::MemoryPrefs prefs;
    std::unique_ptr<World> world;
};

}  // namespace

TEST_F(AudioManagerTest, TheGamesTemplateSuppliesClipsSourcesAndMixerUnderTheHolder) {
    AudioManager& m = Start(support::GameContent());
    EXPECT_EQ(AudioManager::Instance(), &m);
    EXPECT_EQ(m.entity().parent(), &game::DontDestroy::Instance()->entity());
    const char* names[] = {"bgm",      "click",    "spawn", "fist", "duck",  "teriak",
                           "diamond1", "diamond2", "win",   "lose", "death", "fall"};
    // An assertion that ends the test, because the loop below indexes the list by the positions in
    // names.
    ASSERT_EQ(m.ListAudioData().size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const AudioData& d = m.ListAudioData()[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(d.Name, names[i]);
        ASSERT_TRUE(d.SoundClip);
        EXPECT_EQ(d.SoundClip.clip->name(), names[i]);
        // In this template the only music is the first entry, "bgm"; the other eleven are effects.
        EXPECT_EQ(d.SoundTypeEnum, i == 0 ? SoundType::BGM : SoundType::SFX);
        EXPECT_GT(d.Volume, 0);
        EXPECT_LE(d.Volume, 1);
    }
    ASSERT_TRUE(m.AudioSourceSFX() && m.AudioSourceBGM() && m.AudioSourceVO() && m.AudioMixer());
    EXPECT_EQ(m.AudioSourceSFX()->output, "SFX");
    EXPECT_EQ(m.AudioSourceBGM()->output, "BGM");
    EXPECT_TRUE(m.AudioSourceBGM()->loop);
    EXPECT_TRUE(m.IsSFXOn() && m.IsBGMOn() && m.IsMasterOn());
    EXPECT_EQ(Param(m, AudioManager::BGM_VOLUME), 0);

    // The music keeps playing across scene loads.
    m.PlayAudio("bgm");
    // Six frames before the scene change and six after make 12/60 = 0.2 s. A restart on loading
    // would leave the clip at about 0.1 s instead.
    Frames(6);
    game::Database::Instance()->ChangeScene(1);
    Frames(6);
    EXPECT_EQ(world->sceneIndex(), 1);
    // The same address means that the manager itself survived the load and was not replaced by a
    // new one.
    EXPECT_EQ(AudioManager::Instance(), &m);
    EXPECT_TRUE(m.AudioSourceBGM()->isPlaying());
    EXPECT_FLOAT_EQ(m.AudioSourceBGM()->time(), 0.2f);
}

TEST_F(AudioManagerTest, ANameFindsTheFirstEntryThatCarriesIt) {
    AudioManager& m = StartEdge();
    m.PlayAudio("click");
    EXPECT_EQ(VoicesOf("click"), 1);
    EXPECT_EQ(VoicesOf("fist"), 0);  // the second "click" never plays
    // Unknown names (the match is exact), entries without a clip: nothing.
    for (const char* name : {"Click", "clicks", "", "hush"}) m.PlayAudio(name);
    // No frame has run, so the one click is still sounding, and any voice started by the four
    // names above would raise the count.
    EXPECT_EQ(mixer().activeVoices(), 1);
}

TEST_F(AudioManagerTest, SeveralEffectsInOneFrameAllSound) {
    AudioManager& m = StartEdge();
    for (const char* name : {"click", "spawn", "fist", "duck", "click"}) m.PlayAudio(name);
    // Five calls give five voices: a second click neither replaces the first nor is dropped.
    EXPECT_EQ(mixer().activeVoices(), 5);
    EXPECT_EQ(VoicesOf("click"), 2);
    Frames(1);
    EXPECT_EQ(mixer().activeVoices(), 5);
    // Effects are one-shots: the source's own clip is not touched.
    EXPECT_FALSE(m.AudioSourceSFX()->clip);
    EXPECT_FALSE(m.AudioSourceSFX()->isPlaying());
    // The click (0.05 s) is over after three frames; the others go on.
    Frames(2);
    EXPECT_EQ(VoicesOf("click"), 0);
    // Of the five voices the two clicks have ended, which leaves spawn, fist and duck.
    EXPECT_EQ(mixer().activeVoices(), 3);
}

TEST_F(AudioManagerTest, MusicWhileNothingPlaysStartsAtOnceAtItsOwnVolume) {
    AudioManager& m = StartEdge();
    EXPECT_EQ(Param(m, "BGMVol"), -10);  // the mixer content's level, untouched
    m.PlayAudio("jingle");
    AudioSource* bgm = m.AudioSourceBGM();
    EXPECT_TRUE(bgm->isPlaying());
    EXPECT_EQ(ClipName(bgm), "win");
    // The entry's volume goes to the source, while the mixer group keeps its own level of -10; the
    // two are set independently.
    EXPECT_FLOAT_EQ(bgm->volume, 0.4f);
    EXPECT_EQ(Tweens::activeCount(), 0u);
    // With no tween running the level has to hold; a fade would have moved it within these ten
    // frames.
    Frames(10);
    EXPECT_EQ(Param(m, "BGMVol"), -10);
}

TEST_F(AudioManagerTest, ThePieceThatPlaysIsNotRestarted) {
    AudioManager& m = StartEdge();
    m.PlayAudio("bgm");
    Frames(12);
    AudioSource* bgm = m.AudioSourceBGM();
    // Differs from the entry's 0.6, so starting the piece again would show by putting 0.6 back.
    bgm->volume = 0.3f;
    m.PlayAudio("bgm");
    EXPECT_EQ(Tweens::activeCount(), 0u);
    EXPECT_FLOAT_EQ(bgm->volume, 0.3f);
    Frames(3);
    // A restart at the second call would give only 3/60 = 0.05 s.
    EXPECT_FLOAT_EQ(bgm->time(), 0.25f);  // 15 frames without a break
    EXPECT_EQ(Param(m, "BGMVol"), -10);
    EXPECT_EQ(VoicesOf("bgm"), 1);
}

// One source serves both pieces: the group's level falls to -80 in one second, the clip is
// swapped, and the level climbs back in another second to where it was, not to full.
TEST_F(AudioManagerTest, ADifferentPieceCrossFadesThroughSilence) {
    struct Case {
        float level;  // the music group's level before, 0..1
        float before, half;
    };
    // A level maps to level * 80 - 80, so 0.75 gives -20. The fade is linear in the parameter, so
    // halfway lies midway between the start and -80: (-20 - 80) / 2 = -50.
    const Case cases[] = {{1, 0, -40}, {0.75f, -20, -50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // A new world for each case, so no level, clip or tween carries over from the one before.
        AudioManager& m = StartEdge();
        m.SetVolume(AudioVolumeType::BGM, c.level);
        m.PlayAudio("bgm");
        Frames(5);
        m.PlayAudio("jingle");
        AudioSource* bgm = m.AudioSourceBGM();
        struct Step {
            int frames;
            float vol;
            const char* clip;
        };
        // 0.5 s, 1 s, 1.5 s, 2 s after the call.
        const Step steps[] = {
            {30, c.half, "bgm"}, {30, -80, "win"}, {30, c.half, "win"}, {30, c.before, "win"}};
        int at = 0;
        // The steps add up, so the checks fall on frames 30, 60, 90 and 120 after the call. At
        // frame 60 the clip has already changed.
        for (const Step& s : steps) {
            Frames(s.frames);
            at += s.frames;
            SCOPED_TRACE(at);
            EXPECT_NEAR(Param(m, "BGMVol"), s.vol, 1e-3f);
            EXPECT_EQ(ClipName(bgm), s.clip);
            EXPECT_TRUE(bgm->isPlaying());
        }
        // The new piece started from its beginning at its own volume when the old one fell
        // silent, in the tweens of frame 60, so it has sounded for 61 frames.
        EXPECT_FLOAT_EQ(bgm->volume, 0.4f);
        EXPECT_NEAR(bgm->time(), 61.0f / 60, 1e-4f);
        EXPECT_EQ(VoicesOf("bgm"), 0);
        EXPECT_EQ(Tweens::activeCount(), 0u);
        // Half a second more shows that nothing goes on moving the level once the fade is done.
        Frames(30);
        EXPECT_NEAR(Param(m, "BGMVol"), c.before, 1e-3f);
    }
}

// Switching off halfway through the fade-out silences the group at once. The swap to the new piece
// still happens at frame 60, but the fade-in must not bring the level back up.
TEST_F(AudioManagerTest, MusicSwitchedOffDuringTheFadeOutStaysSilent) {
    AudioManager& m = StartEdge();
    // Switching on sets the group to 0 in place of the template's -10, so the fade starts from
    // full level.
    m.SetIsBGMOn(true);
    m.PlayAudio("bgm");
    m.PlayAudio("jingle");
    Frames(30);
    m.SetIsBGMOn(false);
    EXPECT_EQ(Param(m, "BGMVol"), -80);
    Frames(30);
    AudioSource* bgm = m.AudioSourceBGM();
    EXPECT_EQ(ClipName(bgm), "win");
    EXPECT_TRUE(bgm->isPlaying());
    // Covers the whole second in which the fade-in would run. It would already read -60 at the
    // first check, a quarter of the way from -80 to 0.
    for (int i = 0; i < 4; ++i) {
        Frames(15);
        EXPECT_EQ(Param(m, "BGMVol"), -80);
    }
    EXPECT_EQ(Tweens::activeCount(), 0u);
}

TEST_F(AudioManagerTest, SetVolumeClampsTheLevelAndScalesItToTheParameter) {
    AudioManager& m = StartEdge();
    struct Case {
        AudioVolumeType type;
        float level;
        const char* parameter;
        float expected;
    };
    // The level is first held to 0..1 and then mapped to level * 80 - 80: 1.7 counts as 1 and
    // gives 0, -0.2 counts as 0 and gives -80, 0.25 gives -60.
    const Case cases[] = {
        {AudioVolumeType::SFX, 1.7f, "SFXVol", 0},
        {AudioVolumeType::SFX, -0.2f, "SFXVol", -80},
        {AudioVolumeType::BGM, 0.5f, "BGMVol", -40},
        {AudioVolumeType::Master, 0.25f, "MasterVol", -60},
        {AudioVolumeType::Master, 1, "MasterVol", 0},
        {AudioVolumeType::BGM, 0, "BGMVol", -80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        m.SetVolume(c.type, c.level);
        EXPECT_FLOAT_EQ(Param(m, c.parameter), c.expected);
    }
    // Another volume type changes nothing.
    m.SetVolume(static_cast<AudioVolumeType>(7), 1);
    m.MuteUnMuteSound(static_cast<AudioVolumeType>(7));
    // The cases ran in order on one manager, so these are the last values written to each group:
    // SFX from the second case, BGM from the sixth, Master from the fifth.
    EXPECT_EQ(Param(m, "SFXVol"), -80);
    EXPECT_EQ(Param(m, "BGMVol"), -80);
    EXPECT_EQ(Param(m, "MasterVol"), 0);
}

// Each switch is tried twice over, through its setter and through its reflected field, and both
// ways must put the group at -80 for off and 0 for on.
TEST_F(AudioManagerTest, EachSwitchSetsItsGroupEvenWhenItAlreadyWasSo) {
    AudioManager& m = StartEdge();
    struct Case {
        void (AudioManager::*set)(bool);
        bool (AudioManager::*get)() const;
        const char* field;
        const char* parameter;
    };
    const Case cases[] = {
        {&AudioManager::SetIsSFXOn, &AudioManager::IsSFXOn, "IsSFXOn", "SFXVol"},
        {&AudioManager::SetIsBGMOn, &AudioManager::IsBGMOn, "IsBGMOn", "BGMVol"},
        {&AudioManager::SetIsMasterOn, &AudioManager::IsMasterOn, "IsMasterOn", "MasterVol"},
    };
    const engine::ComponentInfo& info = InfoOf<AudioManager>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        (m.*c.set)(false);
        EXPECT_FALSE((m.*c.get)());
        EXPECT_EQ(Param(m, c.parameter), -80);
        // Moves the parameter without the switch knowing. The setter must put -80 back although
        // its value stays false, so it cannot return early when nothing changed.
        m.AudioMixer()->SetFloat(c.parameter, -30);
        (m.*c.set)(false);
        EXPECT_EQ(Param(m, c.parameter), -80);
        (m.*c.set)(true);
        // Switching on gives full level; it does not restore the -30 or whatever the group had
        // before.
        EXPECT_EQ(Param(m, c.parameter), 0);

        // Written as the automation driver writes fields: the value, then the write hook.
        const engine::FieldInfo* f = info.FindField(c.field);
        ASSERT_TRUE(f);
        Component* owner = &m;
        // Parse only stores the value in the field; it is afterWrite that carries it to the mixer.
        // A failed assertion in here leaves the lambda, not the test.
        auto write = [&](const char* text) {
            std::string error;
            ASSERT_TRUE(f->type->Parse(f->address(owner), text, &error)) << error;
            f->afterWrite(owner);
        };
        write("false");
        EXPECT_FALSE((m.*c.get)());
        EXPECT_EQ(f->type->Format(f->address(owner)), "false");
        EXPECT_EQ(Param(m, c.parameter), -80);
        m.AudioMixer()->SetFloat(c.parameter, -30);
        write("false");
        EXPECT_EQ(Param(m, c.parameter), -80);
        write("true");
        EXPECT_EQ(Param(m, c.parameter), 0);
        // Writing one switch leaves the other groups as they are.
        for (const char* p : {"SFXVol", "BGMVol", "MasterVol"})
            if (std::string(p) != c.parameter) m.AudioMixer()->SetFloat(p, -33);
        // The switch is already on, so this checks both that the write is applied again and that
        // it reaches no group but its own.
        write("true");
        for (const char* p : {"SFXVol", "BGMVol", "MasterVol"})
            EXPECT_EQ(Param(m, p), std::string(p) == c.parameter ? 0 : -33) << p;
        // Clears the -33 marks, so the next switch starts with all three groups at 0.
        for (const char* p : {"SFXVol", "BGMVol", "MasterVol"}) m.AudioMixer()->SetFloat(p, 0);
    }
}

TEST_F(AudioManagerTest, VoiceOverCutsOffTheLastOneAndStops) {
    AudioManager& m = StartEdge();
    AudioSource* vo = m.AudioSourceVO();
    m.PlayAudio("vo");
    EXPECT_TRUE(vo->isPlaying());
    EXPECT_FLOAT_EQ(vo->volume, 0.7f);
    Frames(3);
    m.PlayAudio("vo2");
    EXPECT_EQ(ClipName(vo), "lose");
    // "vo2" gives no volume in the template and gets 1, so the 0.7 of the previous line does not
    // stick to the source.
    EXPECT_FLOAT_EQ(vo->volume, 1);
    EXPECT_EQ(vo->time(), 0);
    // Voice-overs share one source, so starting the second has ended the first, unlike effects,
    // which overlap.
    EXPECT_EQ(VoicesOf("teriak"), 0);
    m.StopVoiceOver();
    EXPECT_FALSE(vo->isPlaying());
    m.StopVoiceOver();  // nothing playing: nothing to do
    EXPECT_EQ(mixer().activeVoices(), 0);
}

TEST_F(AudioManagerTest, MusicPausesAndResumesWhereItWas) {
    AudioManager& m = StartEdge();
    m.PlayAudio("bgm");
    Frames(12);
    m.PauseBGM();
    EXPECT_FALSE(m.AudioSourceBGM()->isPlaying());
    Frames(30);
    m.ResumeBGM();
    EXPECT_TRUE(m.AudioSourceBGM()->isPlaying());
    Frames(3);
    // 12 frames before the pause and 3 after it make 0.25 s. Counting the 30 paused frames would
    // give 0.75 s, starting over 0.05 s.
    EXPECT_FLOAT_EQ(m.AudioSourceBGM()->time(), 0.25f);
}

TEST_F(AudioManagerTest, AClipWithATypePlaysOnThatTypesChannel) {
    AudioManager& m = StartEdge();
    m.PlayAudio(AudioClipRef::Named("duck"), SoundType::SFX, 0.5f);
    EXPECT_EQ(VoicesOf("duck"), 1);
    m.PlayAudio(AudioClipRef::Named("teriak"), SoundType::VoiceOver, 0.5f);
    EXPECT_EQ(ClipName(m.AudioSourceVO()), "teriak");
    // No music is playing yet, so the clip is on the source at once, without a fade.
    m.PlayAudio(AudioClipRef::Named("win"), SoundType::BGM, 0.5f);
    EXPECT_EQ(ClipName(m.AudioSourceBGM()), "win");
    m.PlayAudio(AudioClipRef::Named("fist"), static_cast<SoundType>(5), 1);
    m.PlayAudio(AudioClipRef{}, SoundType::SFX, 1);
    // One voice each for duck, teriak and win. The unknown type and the empty clip reference add
    // none.
    EXPECT_EQ(mixer().activeVoices(), 3);
}

// Every call here must come through without sources or a mixer to act on.
TEST_F(AudioManagerTest, ABareManagerWithoutContentPlaysAndChangesNothing) {
    AudioManager& m = Start("");
    EXPECT_EQ(m.entity().name, "AudioManager (Singleton)");
    m.PlayAudio(AudioClipRef::Named("click"), SoundType::SFX, 1);
    m.PlayAudio(AudioClipRef::Named("bgm"), SoundType::BGM, 1);
    m.SetVolume(AudioVolumeType::SFX, 0.5f);
    m.SetIsBGMOn(false);
    m.PauseBGM();
    m.StopVoiceOver();
    // The switch still records its value, even with no group to apply it to.
    EXPECT_FALSE(m.IsBGMOn());
    EXPECT_EQ(mixer().activeVoices(), 0);
}

TEST_F(AudioManagerTest, TheTemplateRefusesAManagerWithoutItsSources) {
    std::string tpl = kEdgeTemplate;
    const std::string vo = R"("_audioSourceVO": "VO:AudioSource")";
    // The searched text must match the template to the character, spaces included; otherwise find
    // returns npos and replace throws.
    tpl.replace(tpl.find(vo), vo.size(), R"("_audioSourceVO": null)");
    // Overwrites the copy SetUp wrote, in this test's own directory, so the other tests keep
    // theirs.
    audiotest::WriteText(edge.path() / "Managers" / "AudioManager.json", tpl);
    // The refusal comes on loading, before any sound is asked for, and names the file and the JSON
    // path of the field at fault.
    EXPECT_EQ(support::LoadError(edge.str(), "Managers/AudioManager"),
              (edge.path() / "Managers" / "AudioManager.json").string() +
                  ": /components/0/_audioSourceVO: the voice-over needs an audio source");
}
