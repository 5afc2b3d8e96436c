// Decoding WAV files and finding clips by name in the sound folder.
#include <gtest/gtest.h>

#include "engine/audio/AudioClip.h"
#include "tests/audio/AudioTestFiles.h"

using namespace engine;
using namespace audiotest;

namespace {

// Any reason for refusal comes back through `error`; "t" is just a clip name, which no test here
// looks at.
std::unique_ptr<AudioClip> Decode(const std::vector<std::uint8_t>& bytes, std::string* error) {
    return AudioClip::FromWav("t", bytes.data(), bytes.size(), error);
}

// Restores the sound folder that the other tests expect.
class SoundFolder : public ::testing::Test {
protected:
    // The folder is set through a static call and outlives the test, whose own folder is
    // temporary. Google Test runs TearDown even after a failed ASSERT, so later tests still start
    // from the default.
    void TearDown() override { AudioClips::SetFolder(AudioClips::DefaultFolder()); }
};

}  // namespace

TEST(Wav, DecodesSixteenBitPcmInEveryLayout) {
    // Six samples make 6 mono frames or 3 stereo ones, and they include both ends of the 16-bit
    // range.
    const std::vector<std::int16_t> samples = {0, 16384, -32768, 32767, -16384, 8192};
    // A LIST chunk of odd size (padded) before the data, as some editors write it.
    std::vector<std::uint8_t> list;
    PutId(list, "LIST");
    // RIFF pads an odd chunk to an even length without counting the pad: the size says 3, but four
    // bytes follow. A reader that skipped just 3 would look for the next chunk id one byte early.
    Put32(list, 3);
    list.insert(list.end(), {'a', 'b', 'c', 0});
    // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
    std::vector<std::uint8_t> ext;
    PutId(ext, "fmt ");
    // 40 is the 16 bytes of the basic format, 2 for the extension size and the 22 of the
    // extension: 2 valid bits, 4 channel mask, 16 GUID.
    Put32(ext, 40);
    Put16(ext, 0xFFFE);
    Put16(ext, 2);
    Put32(ext, 48000);
    Put32(ext, 48000 * 4);
    Put16(ext, 4);
    Put16(ext, 16);
    Put16(ext, 22);  // extension size
    Put16(ext, 16);  // valid bits
    Put32(ext, 3);   // channel mask
    Put16(ext, 1);   // sub-format: PCM (then the rest of the GUID)
    ext.insert(ext.end(), 14, 0);
    Format mono22{1, 1, 22050, 16};

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int rate, channels, frames;
    };
    // With data before fmt, the samples can't be interpreted when they are met, so the decoder has
    // to find both chunks before it converts anything.
    const Case cases[] = {
        {"mono 44.1 kHz", Wav(samples, 1, 44100), 44100, 1, 6},
        {"stereo 22.05 kHz", Wav(samples, 2, 22050), 22050, 2, 3},
        {"data after an odd-sized chunk", Riff({FmtChunk(mono22), list, DataChunk(samples)}), 22050,
         1, 6},
        {"data before fmt", Riff({DataChunk(samples), FmtChunk(mono22)}), 22050, 1, 6},
        {"extensible format", Riff({ext, DataChunk(samples)}), 48000, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto clip = Decode(c.bytes, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->frequency(), c.rate);
        EXPECT_EQ(clip->channels(), c.channels);
        EXPECT_EQ(clip->samples(), c.frames);
        EXPECT_FLOAT_EQ(clip->length(), static_cast<float>(c.frames) / c.rate);
        // Samples are divided by 32768, so -32768 gives exactly -1 while 32767 stays just below 1.
        // Stereo data stays interleaved, so the same six values are expected in the same order for
        // every layout, though `samples()` counts frames.
        const float expected[] = {0, 0.5f, -1, 32767 / 32768.0f, -0.5f, 0.25f};
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(clip->data()[i], expected[i]) << i;
    }
}

TEST(Wav, DamagedFilesAreRefusedWithTheReason) {
    const auto good = Wav(Tone(0.01));
    // Overwrites bytes in a copy of the good file without changing its length; the patch must fit
    // inside it.
    auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    Format eightBit{1, 1, 44100, 8}, floats{3, 1, 44100, 32}, surround{1, 6, 44100, 16},
        slow{1, 1, 10, 16};
    std::vector<std::uint8_t> shortFmt;
    PutId(shortFmt, "fmt ");
    // The chunk is complete, with its 8 bytes present, but shorter than the 16 a PCM format needs.
    Put32(shortFmt, 8);
    shortFmt.insert(shortFmt.end(), 8, 0);
    std::vector<std::uint8_t> oddData = DataChunk({1, 2, 3});
    // Byte 4 is the low byte of the little-endian size, after the four-letter id. It drops from 6
    // to 5, and the resize removes the sixth data byte so that size and content agree.
    oddData[4] = 5;  // 5 bytes of 16-bit mono: half a frame left over
    oddData.resize(8 + 5);
    std::vector<std::uint8_t> badAlign = FmtChunk({1, 2, 44100, 16});
    // Offset 20 is the 8-byte chunk header plus 12, the block size: 2 channels of 2 bytes need 4,
    // not 3.
    badAlign[20] = 3;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // Offsets for `with`: 8 is the RIFF type, and 16 is the size of the first chunk, after the
    // 12-byte header and the chunk's id. "cut short" loses its last 100 bytes while the data chunk
    // still states its full size.
    const Case cases[] = {
        {"empty", {}, "not a WAV file (too short"},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "no RIFF header"},
        {"another RIFF type", with(8, {'A', 'V', 'I', ' '}), "not WAVE"},
        {"no fmt chunk", Riff({DataChunk({1, 2})}), "no fmt chunk"},
        {"no data chunk", Riff({FmtChunk({})}), "no data chunk"},
        {"8-bit", Riff({FmtChunk(eightBit), DataChunk({1, 2})}), "8-bit samples are not supported"},
        {"float samples", Riff({FmtChunk(floats), DataChunk({1, 2})}),
         "sample format 3 is not supported"},
        {"six channels", Riff({FmtChunk(surround), DataChunk(std::vector<std::int16_t>(6))}),
         "6 channels"},
        {"absurd rate", Riff({FmtChunk(slow), DataChunk({1})}), "sample rate 10 Hz"},
        {"short fmt", Riff({shortFmt, DataChunk({1})}), "fmt chunk is too short"},
        {"wrong block size", Riff({badAlign, DataChunk({1, 2})}), "block size"},
        {"half a frame", Riff({FmtChunk({}), oddData}), "whole number of frames"},
        {"no samples", Riff({FmtChunk({}), DataChunk({})}), "no samples"},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 100),
         "'data' chunk runs past the end"},
        {"huge chunk size", with(16, {0xff, 0xff, 0xff, 0x7f}), "'fmt ' chunk runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so a reason left by the one before can't satisfy the search.
        std::string error;
        EXPECT_FALSE(Decode(c.bytes, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Wav, FileErrorsNameThePath) {
    TempDir dir;
    std::string error;
    const std::string missing = (dir.path() / "none.wav").string();
    EXPECT_FALSE(AudioClip::LoadWav("none", missing, &error));
    EXPECT_EQ(error, missing + ": cannot read the file");

    // On Linux a directory can be opened like a file and fails at the read, so a successful open
    // doesn't prove there is content.
    EXPECT_FALSE(AudioClip::LoadWav("folder", dir.str(), &error));
    EXPECT_EQ(error, dir.str() + ": cannot read the file");

    // Twelve bytes are enough for the RIFF header, so this gets past the length check and fails on
    // the type.
    WriteFile(dir.path() / "bad.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'J', 'U', 'N', 'K'});
    const std::string bad = (dir.path() / "bad.wav").string();
    EXPECT_FALSE(AudioClip::LoadWav("bad", bad, &error));
    EXPECT_EQ(error, bad + ": not a WAV file (a RIFF file, but not WAVE)");
}

TEST_F(SoundFolder, ClipsLoadOnceByNameAndBadNamesAreRefused) {
    TempDir dir;
    WriteFile(dir.path() / "tone.wav", Wav(Tone(0.1)));
    WriteFile(dir.path() / "broken.wav", {'n', 'o', 'p', 'e'});
    AudioClips::SetFolder(dir.str());
    EXPECT_EQ(AudioClips::folder(), dir.str());

    std::string error;
    const AudioClip* a = AudioClips::Load("tone", &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->name(), "tone");
    // The same pointer, not an equal clip: the second load returns the object already held, and so
    // does the lookup by `Named`.
    EXPECT_EQ(AudioClips::Load("tone", &error), a);
    EXPECT_EQ(AudioClipRef::Named("tone").clip, a);
    EXPECT_FALSE(AudioClipRef::Named("absent"));

    struct Case {
        const char* name;
        std::string reason;
    };
    // A bad name is reported without a path, unlike a missing or broken file, whose message says
    // where it was looked for.
    const Case cases[] = {
        {"absent", "no sound 'absent' (no file " + (dir.path() / "absent.wav").string() + ")"},
        {"broken", "sound 'broken': " + (dir.path() / "broken.wav").string() +
                       ": not a WAV file (too short for a RIFF header)"},
        {"../tone", "'../tone' is not a sound name"},
        {"", "'' is not a sound name"},
        {"a/b", "'a/b' is not a sound name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(AudioClips::Load(c.name, &error));
        // The whole text is compared and `error` is reused, so each failure must replace the
        // previous message, not add to it.
        EXPECT_EQ(error, c.reason);
    }
    // A file that appears later is found then: failures are not remembered.
    WriteFile(dir.path() / "absent.wav", Wav(Tone(0.1)));
    EXPECT_TRUE(AudioClips::Load("absent", &error)) << error;
}
