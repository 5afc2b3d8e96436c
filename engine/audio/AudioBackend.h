#pragma once
// Where the mix goes. The application installs one backend before it makes its world:
//   - the sound device (SDL2): the device's audio thread renders the voice mixer in its
//     callback; when no device opens, SDL's silent "dummy" driver plays in real time instead;
//   - the null backend (headless runs, tests): no device; every frame renders exactly the
//     frame's length of sound, so playback time, isPlaying and the ends of one-shots follow
//     the frames deterministically (headless, 1/60 s a frame).
// No SDL type shows here.
#include <memory>
#include <string>

#include "engine/audio/VoiceMixer.h"

namespace engine {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    AudioBackend(const AudioBackend&) = delete;
    AudioBackend& operator=(const AudioBackend&) = delete;

    VoiceMixer& mixer() { return mixer_; }
    // Once a frame, with the frame's unscaled seconds. A device renders on its own thread and
    // ignores it; the null backend renders that many seconds here.
    virtual void Advance(float seconds) = 0;
    // e.g. "null 44100 Hz", "SDL alsa 48000 Hz"
    virtual std::string description() const = 0;

protected:
    explicit AudioBackend(int sampleRate) : mixer_(sampleRate) {}
    VoiceMixer mixer_;
};

std::shared_ptr<AudioBackend> MakeNullAudioBackend(int sampleRate = 44100);

struct AudioDeviceOptions {
    std::string
        driver;  // an SDL audio driver ("alsa", "pulseaudio", "disk", ...); empty: SDL's choice
    int sampleRate = 44100;
    int bufferFrames = 1024;
};

// Opens the sound device. When the driver (or SDL's choice) has no device, SDL's "dummy"
// driver takes its place, and when even that fails, the null backend. *note (optional) then
// says what happened in one line; it is left empty when the device opened as asked.
std::shared_ptr<AudioBackend> OpenAudioDevice(const AudioDeviceOptions& options = {},
                                              std::string* note = nullptr);

class Audio {
public:
    // Worlds made afterwards play through it; a world keeps the backend it started with.
    // Null installs a fresh null backend.
    static void Install(std::shared_ptr<AudioBackend> backend);
    // The installed backend; a null backend when none was installed.
    static std::shared_ptr<AudioBackend> backend();
};

}  // namespace engine
