/*
 * Decodes 16-bit PCM WAV data into interleaved float samples and keeps the resulting clips for
 * reuse. A text or JSON field goes through AudioClipDesc to AudioClips::Load, which checks the
 * name, joins it to the sound folder and looks the path up in the cache; on a miss, LoadWav reads
 * the file and FromWav decodes it. The folder setting and the cache live in one Library behind one
 * mutex. Entries are not removed or replaced, so the raw pointers handed out stay valid. Failures
 * are not cached, so a later call tries the file again.
 */
#include "engine/audio/AudioClip.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "engine/core/ContentLoader.h"

namespace fs = std::filesystem;

namespace engine {

// Out-of-range arguments are corrected, not refused: a frequency of 0 or less becomes 1, which
// keeps length() from dividing by zero, and a channel count other than 2 becomes 1. frames_ reads
// samples.size() and so must be initialised before data_ takes the vector over.
AudioClip::AudioClip(std::string name, int frequency, int channels, std::vector<float> samples)
    : name_(std::move(name)),
      frequency_(frequency > 0 ? frequency : 1),
      channels_(channels == 2 ? 2 : 1),
      frames_(static_cast<std::int64_t>(samples.size()) / (channels == 2 ? 2 : 1)),
      data_(std::move(samples)) {
    // Drops an incomplete last frame: 5 stereo samples make 2 frames, and 4 samples are kept.
    data_.resize(static_cast<std::size_t>(frames_ * channels_));
}

// ---- WAV ---------------------------------------------------------------------------------

namespace {

// Assembles the value low byte first, whatever the host's byte order or the pointer's alignment.
// The top byte is widened before the shift because 0x80 << 24 does not fit a signed int.
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
bool Is(const std::uint8_t* p, const char* id) {
    return std::equal(p, p + 4, id);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

std::unique_ptr<AudioClip> AudioClip::FromWav(std::string name, const std::uint8_t* bytes,
                                              std::size_t size, std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<AudioClip> {
        *error = std::move(why);
        return nullptr;
    };
    if (size < 12) return fail("not a WAV file (too short for a RIFF header)");
    if (!Is(bytes, "RIFF")) return fail("not a WAV file (no RIFF header)");
    if (!Is(bytes + 8, "WAVE")) return fail("not a WAV file (a RIFF file, but not WAVE)");

    bool haveFormat = false, haveData = false;
    std::uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t dataAt = 0, dataSize = 0;
    // Chunks in any order; unknown ones (LIST, fact, ...) are skipped. The file's own length
    // bounds everything, whatever the RIFF header claims.
    std::size_t pos = 12;
    // pos never passes size, so this unsigned subtraction cannot wrap. A tail shorter than 8 bytes
    // cannot hold a chunk header and is ignored.
    while (size - pos >= 8) {
        const std::uint8_t* id = bytes + pos;
        const std::size_t length = U32(bytes + pos + 4);
        const std::size_t body = pos + 8;
        // Compares against the bytes left, since body + length could wrap where size_t has 32
        // bits.
        if (length > size - body)
            return fail("truncated: the '" + std::string(id, id + 4) +
                        "' chunk runs past the end of the file");
        if (Is(id, "fmt ")) {
            if (length < 16) return fail("the fmt chunk is too short");
            const std::uint8_t* f = bytes + body;
            format = U16(f);
            channels = U16(f + 2);
            rate = U32(f + 4);
            blockAlign = U16(f + 12);
            bits = U16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
            if (format == kFormatExtensible && length >= 40) format = U16(f + 24);
            haveFormat = true;
        } else if (Is(id, "data") && !haveData) {
            // Only the position is noted, because the fmt chunk may come later; decoding waits
            // until all chunks have been walked. Later data chunks are skipped.
            dataAt = body;
            dataSize = length;
            haveData = true;
        }
        pos = body + length;
        // A 5-byte body starting at 20 ends at 25, so the next header is at 26. A final odd chunk
        // without its pad byte is accepted.
        if (length % 2 == 1 && pos < size) ++pos;  // chunks are padded to even sizes
    }
    if (!haveFormat) return fail("no fmt chunk");
    if (!haveData) return fail("no data chunk");
    if (format != kFormatPcm)
        return fail("sample format " + std::to_string(format) +
                    " is not supported (16-bit PCM only)");
    if (bits != 16)
        return fail(std::to_string(bits) + "-bit samples are not supported (16-bit PCM only)");
    if (channels != 1 && channels != 2)
        return fail(std::to_string(channels) + " channels are not supported (mono or stereo only)");
    if (rate < 1000 || rate > 384000)
        return fail("sample rate " + std::to_string(rate) + " Hz is out of range");
    // channels is 1 or 2 by now, so past this check blockAlign is 2 or 4 and the remainder below
    // cannot divide by zero.
    if (blockAlign != channels * 2) return fail("the block size does not fit the format");
    if (dataSize % blockAlign != 0) return fail("the data is not a whole number of frames");
    if (dataSize == 0) return fail("no samples");

    std::vector<float> samples(dataSize / 2);
    const std::uint8_t* d = bytes + dataAt;
    // The cast to int16_t restores the sign. Dividing by 32768 maps -32768 to exactly -1 and 32767
    // to just under 1.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(static_cast<std::int16_t>(U16(d + 2 * i))) / 32768.0f;
    return std::make_unique<AudioClip>(std::move(name), static_cast<int>(rate), channels,
                                       std::move(samples));
}

std::unique_ptr<AudioClip> AudioClip::LoadWav(std::string name, const std::string& path,
                                              std::string* error) {
    // A folder opens as a stream too, with a nonsensical size.
    std::error_code ec;
    const bool regular = fs::is_regular_file(path, ec);
    std::ifstream in;
    if (regular) in.open(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes;
    // The stream was opened at its end, so its position is the file size; -1 marks a path that is
    // no regular file or did not open. An empty file passes with size 0 and is then refused by
    // FromWav as too short.
    const std::streamoff size = regular && in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), size);
    }
    if (size < 0 || !in) {
        *error = path + ": cannot read the file";
        return nullptr;
    }
    std::string why;
    auto clip = FromWav(std::move(name), bytes.data(), bytes.size(), &why);
    if (!clip) *error = path + ": " + why;
    return clip;
}

// ---- the sound folder --------------------------------------------------------------------

namespace {

struct Library {
    std::mutex lock;
    std::string folder;
    bool folderSet = false;
    // The key is the full path, so after SetFolder the same name loads a separate clip and the
    // earlier one stays in place.
    std::map<std::string, std::unique_ptr<AudioClip>> byPath;
};

// Never destroyed: a device's audio thread may still read a clip while the process ends.
Library& Lib() {
    static Library* library = new Library();
    return *library;
}

// Neither slashes nor a leading dot are accepted, so the name stays one plain file name inside the
// sound folder: "click_2" passes, "../click" and "a/b" do not. The cast matters because isalnum is
// undefined for negative char values.
bool IsSoundName(std::string_view n) {
    if (n.empty() || n.front() == '.' || n.size() > 200) return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
              c == ' '))
            return false;
    return true;
}

}  // namespace

std::string AudioClips::DefaultFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // For /opt/game/bin/app this tries /opt/game/bin/sounds, then /opt/game/sounds. If the link
    // cannot be read or neither folder exists, the fallback below applies.
    if (!ec)
        for (fs::path p :
             {exe.parent_path() / "sounds", exe.parent_path().parent_path() / "sounds"})
            if (fs::is_directory(p, ec)) return p.string();
#ifdef RAGTAG_BUILD_SOUNDS_DIR
    return RAGTAG_BUILD_SOUNDS_DIR;
#else
    return "sounds";
#endif
}

void AudioClips::SetFolder(std::string dir) {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.lock);
    lib.folder = std::move(dir);
    lib.folderSet = true;
}

std::string AudioClips::folder() {
    Library& lib = Lib();
    std::lock_guard<std::mutex> guard(lib.lock);
    // The default is looked up on first need and then kept, so a sounds folder created later is
    // not noticed.
    if (!lib.folderSet) {
        lib.folder = DefaultFolder();
        lib.folderSet = true;
    }
    return lib.folder;
}

const AudioClip* AudioClips::Load(std::string_view name, std::string* error) {
    if (!IsSoundName(name)) {
        *error = "'" + std::string(name) + "' is not a sound name";
        return nullptr;
    }
    // folder() locks the same non-recursive mutex, so it has to be called before the guard below
    // is taken.
    const std::string path = (fs::path(folder()) / (std::string(name) + ".wav")).string();
    Library& lib = Lib();
    // Held through reading and decoding, so a second thread asking for the same sound waits and
    // then finds it in the map.
    std::lock_guard<std::mutex> guard(lib.lock);
    if (auto it = lib.byPath.find(path); it != lib.byPath.end()) return it->second.get();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        *error = "no sound '" + std::string(name) + "' (no file " + path + ")";
        return nullptr;
    }
    std::string why;
    std::unique_ptr<AudioClip> clip = AudioClip::LoadWav(std::string(name), path, &why);
    if (!clip) {
        *error = "sound '" + std::string(name) + "': " + why;
        return nullptr;
    }
    return (lib.byPath[path] = std::move(clip)).get();
}

AudioClipRef AudioClipRef::Named(std::string_view name) {
    // The reason for a failure is dropped here; call AudioClips::Load directly to get it.
    std::string error;
    return {AudioClips::Load(name, &error)};
}

// ---- the field type ------------------------------------------------------------------------

namespace {

class AudioClipDesc final : public TypeDesc {
public:
    AudioClipDesc() : TypeDesc(Kind::Other, "AudioClip") {}
    std::string Format(const void* v) const override {
        const AudioClip* c = static_cast<const AudioClipRef*>(v)->clip;
        return c ? c->name() : "none";
    }
    bool Parse(void* v, std::string_view text, std::string* error) const override {
        auto& ref = *static_cast<AudioClipRef*>(v);
        if (text == "none") {
            ref = {};
            return true;
        }
        // Loaded into a local first, so a failed parse leaves the field's old clip in place.
        const AudioClip* c = AudioClips::Load(text, error);
        if (!c) return false;
        ref.clip = c;
        return true;
    }
    void Load(void* v, const Json& j, LoadContext& ctx) const override {
        auto& ref = *static_cast<AudioClipRef*>(v);
        // Cleared up front, so a JSON null means no clip even if the field held one before.
        ref = {};
        if (j.is_null()) return;
        if (!j.is_string()) ctx.Fail("expected a sound name (or null)");
        std::string error;
        ref.clip = AudioClips::Load(j.get<std::string>(), &error);
        if (!ref.clip) ctx.Fail(error);
    }
    void Copy(void* dst, const void* src, const CloneContext&) const override {
        *static_cast<AudioClipRef*>(dst) = *static_cast<const AudioClipRef*>(src);
    }
};

}  // namespace

template <>
const TypeDesc& BuiltinDesc<AudioClipRef>() {
    static AudioClipDesc d;
    return d;
}

}  // namespace engine
