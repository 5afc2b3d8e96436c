#pragma once
// Sound clips: decoded WAV files (16-bit PCM, mono or stereo, any rate), found by name in the
// sound folder, and the field type `AudioClipRef` with which content names them:
//   { "type": "AudioSource", "clip": "bgm" }      // <sound folder>/bgm.wav
// A name that no file carries, or a damaged file, stops the content load with the file and
// the JSON path. Clips stay loaded for the whole process: the audio thread may be reading one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Registry.h"

namespace engine {

class AudioClip {
public:
    // samples: interleaved, `channels` (1 or 2) per frame, full scale at ±1.
    AudioClip(std::string name, int frequency, int channels, std::vector<float> samples);

    const std::string& name() const { return name_; }
    int frequency() const { return frequency_; }
    int channels() const { return channels_; }
    std::int64_t samples() const { return frames_; }  // per channel
    float length() const { return static_cast<float>(frames_) / static_cast<float>(frequency_); }
    const float* data() const { return data_.data(); }

    // Decodes WAV bytes. Null with *error set ("not a WAV file (no RIFF header)", ...).
    static std::unique_ptr<AudioClip> FromWav(std::string name, const std::uint8_t* bytes,
                                              std::size_t size, std::string* error);
    // Reads and decodes a file; errors start with the path.
    static std::unique_ptr<AudioClip> LoadWav(std::string name, const std::string& path,
                                              std::string* error);

private:
    std::string name_;
    int frequency_;
    int channels_;
    std::int64_t frames_;
    std::vector<float> data_;
};

// The sound folder and the clips loaded from it.
class AudioClips {
public:
    // "sounds" beside the executable or its parent folder (an installed game, or a binary in
    // the build tree), else the folder the build generated the sounds into.
    static std::string DefaultFolder();
    static void SetFolder(std::string dir);
    static std::string folder();  // DefaultFolder() until set
    // The clip "<folder>/<name>.wav", loaded once. Null with *error set when the name is not a
    // plain file name, there is no such file, or it is damaged.
    static const AudioClip* Load(std::string_view name, std::string* error);
};

// A content field naming a clip ("click"), or none (null in JSON, "none" as text).
struct AudioClipRef {
    const AudioClip* clip = nullptr;
    explicit operator bool() const { return clip != nullptr; }
    bool operator==(const AudioClipRef& o) const { return clip == o.clip; }
    // The clip of that name from the sound folder; none when it cannot be loaded.
    static AudioClipRef Named(std::string_view name);
};

template <>
const TypeDesc& BuiltinDesc<AudioClipRef>();

}  // namespace engine
