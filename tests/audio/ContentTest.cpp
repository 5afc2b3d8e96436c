// Sound fields in content: clips by name, refused with the file and the JSON path when the
// name is unknown or the file damaged, and the sources' and mixers' own checks.
#include <gtest/gtest.h>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "tests/audio/AudioTestFiles.h"
#include "tests/support/ContentErrors.h"

using namespace engine;
using namespace audiotest;

namespace {

// Each test writes a Speaker entity as JSON into a temporary content folder and loads it against a
// second temporary folder of sounds, one whole and one damaged. The load is then judged either by
// the components it builds or by the exact error text it returns. The clip folder is shared static
// state, so it is set before a clip is named and set back after each test, or later tests would
// look in a deleted folder.
class SoundContent : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(sounds.path() / "beep.wav", Wav(Tone(0.2)));
        // Only the four id bytes, so the file exists but ends before its header does. This reaches
        // the damaged-file error, which is separate from the one for an unknown name.
        WriteFile(sounds.path() / "broken.wav", {'R', 'I', 'F', 'F'});
        AudioClips::SetFolder(sounds.str());
    }
    void TearDown() override { AudioClips::SetFolder(AudioClips::DefaultFolder()); }

    // Writes Managers/Speaker.json with the given components and loads it.
    std::string LoadError(const std::string& components) {
        // The file is truncated on each write, so a test can call this in a loop and each load
        // sees only its own components.
        WriteText(content.path() / "Managers" / "Speaker.json",
                  R"({"name": "Speaker", "components": [)" + components + "]}");
        return support::LoadError(content.str(), "Managers/Speaker");
    }
    std::string File() const { return (content.path() / "Managers" / "Speaker.json").string(); }

    TempDir sounds, content;
};

}  // namespace

TEST_F(SoundContent, ClipsLoadByNameAndCopyIntoInstances) {
    WriteText(content.path() / "Managers" / "Speaker.json", R"({"name": "Speaker", "components": [
        {"type": "AudioSource", "clip": "beep", "volume": 0.5, "loop": true, "output": "BGM"},
        {"type": "AudioMixer", "SFXVol": -12}]})");
    World w({content.str()});
    const Template* t = Resources::Load("Managers/Speaker");
    ASSERT_TRUE(t);
    Entity* e = Instantiate(*t);
    auto* s = e->GetComponent<AudioSource>();
    ASSERT_TRUE(s && s->clip);
    EXPECT_EQ(s->clip.clip->name(), "beep");
    EXPECT_FLOAT_EQ(s->clip.clip->length(), 0.2f);
    // Compares the clip pointers: the instance shares the clip that a lookup by name gives, rather
    // than holding an equal copy.
    EXPECT_EQ(s->clip.clip, AudioClipRef::Named("beep").clip);
    EXPECT_TRUE(s->loop);
    EXPECT_EQ(s->output, "BGM");
    float v = 0;
    EXPECT_TRUE(e->GetComponent<AudioMixer>()->GetFloat("SFXVol", v));
    EXPECT_EQ(v, -12);

    // The field as the driver reads and writes it.
    const FieldInfo* f = InfoOf<AudioSource>().FindField("clip");
    // Format and Parse get only the field's address, so the address must be that of the same field
    // the FieldInfo describes.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type->Format(&s->clip), "beep");
    std::string error;
    // "none" is the text form of an empty clip. It parses successfully and formats back to the
    // same word, unlike an unknown name, which fails.
    EXPECT_TRUE(f->type->Parse(&s->clip, "none", &error));
    EXPECT_FALSE(s->clip);
    EXPECT_EQ(f->type->Format(&s->clip), "none");
    EXPECT_FALSE(f->type->Parse(&s->clip, "boop", &error));
    EXPECT_NE(error.find("no sound 'boop'"), std::string::npos) << error;
    EXPECT_TRUE(f->type->Parse(&s->clip, "beep", &error));
    EXPECT_TRUE(s->clip);
}

TEST_F(SoundContent, BadSoundFieldsStopTheLoadWithFileAndPath) {
    const std::string beep = (sounds.path() / "beep.wav").string();
    struct Case {
        const char* components;
        std::string message;  // after "<file>: "
    };
    // The broken clip sits in the second component, so its path must say /components/1. The other
    // cases have one component and index 0.
    const Case cases[] = {
        {R"({"type": "AudioSource", "clip": "beeep"})",
         "/components/0/clip: no sound 'beeep' (no file " + (sounds.path() / "beeep.wav").string() +
             ")"},
        {R"({"type": "AudioSource"}, {"type": "AudioSource", "clip": "broken"})",
         "/components/1/clip: sound 'broken': " + (sounds.path() / "broken.wav").string() +
             ": not a WAV file (too short for a RIFF header)"},
        {R"({"type": "AudioSource", "clip": 7})",
         "/components/0/clip: expected a sound name (or null)"},
        {R"({"type": "AudioSource", "clip": "../beep"})",
         "/components/0/clip: '../beep' is not a sound name"},
        {R"({"type": "AudioSource", "clip": "beep", "output": "Music"})",
         "/components/0/output: no mixer group 'Music' (Master, SFX or BGM)"},
        {R"({"type": "AudioSource", "volume": 1.5})",
         "/components/0/volume: expected a volume from 0 to 1"},
        {R"({"type": "AudioMixer", "BGMVol": -100})",
         "/components/0/BGMVol: expected a level from -80 to 20 dB"},
        {R"({"type": "AudioMixer", "MasterVol": "loud"})",
         "/components/0/MasterVol: expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components);
        // The whole message is compared, so a change of wording, path or file name in the loader's
        // errors has to be made here too.
        EXPECT_EQ(LoadError(c.components), File() + ": " + c.message);
    }
    // An empty string means the load succeeded: a null clip and a source without one are both
    // valid.
    EXPECT_EQ(LoadError(R"({"type": "AudioSource", "clip": null}, {"type": "AudioMixer"})"), "");
}
