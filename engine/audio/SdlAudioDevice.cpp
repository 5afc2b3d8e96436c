// The sound device over SDL2: our own mixing runs in SDL's audio callback (float stereo at
// the device's rate); SDL converts to whatever the hardware wants.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "engine/audio/AudioBackend.h"

namespace engine {

namespace {

class SdlAudioDevice final : public AudioBackend {
public:
    explicit SdlAudioDevice(int rate) : AudioBackend(rate) {}
    ~SdlAudioDevice() override { Close(); }

    // One attempt with one driver (empty: SDL's choice). On failure *why says what SDL said.
    bool Open(const std::string& driver, const AudioDeviceOptions& o, std::string* why) {
        if (driver.empty())
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        else
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *why = SDL_GetError();
            return false;
        }
        initialised_ = true;
        driver_ = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?";
        SDL_AudioSpec want{}, have{};
        want.freq = o.sampleRate > 0 ? o.sampleRate : 44100;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = static_cast<Uint16>(
            o.bufferFrames > 0 && o.bufferFrames <= 8192 ? o.bufferFrames : 1024);
        want.callback = &Callback;
        want.userdata = this;
        device_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_ == 0) {
            *why = driver_ + ": " + SDL_GetError();
            Close();
            return false;
        }
        // The device starts paused: nothing renders before the mixer knows its rate.
        mixer_.SetSampleRate(have.freq);
        rate_ = have.freq;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Advance(float) override {}
    std::string description() const override {
        return "SDL " + driver_ + " " + std::to_string(rate_) + " Hz";
    }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int bytes) {
        auto* self = static_cast<SdlAudioDevice*>(user);
        self->mixer_.Render(reinterpret_cast<float*>(stream),
                            bytes / static_cast<int>(2 * sizeof(float)));
    }

    void Close() {
        // Closing waits for the callback to return, so the mixer outlives every render.
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        device_ = 0;
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        initialised_ = false;
    }

    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
    std::string driver_;
    int rate_ = 0;
};

}  // namespace

std::shared_ptr<AudioBackend> OpenAudioDevice(const AudioDeviceOptions& options,
                                              std::string* note) {
    std::string failures;
    for (const std::string& driver : {options.driver, std::string("dummy")}) {
        auto device = std::make_shared<SdlAudioDevice>(options.sampleRate);
        std::string why;
        if (device->Open(driver, options, &why)) {
            if (note)
                *note = failures.empty() ? ""
                                         : "no sound device (" + failures +
                                               "); playing through SDL's silent dummy driver";
            return device;
        }
        failures += (failures.empty() ? "" : "; ") + why;
        if (driver == "dummy") break;
    }
    if (note) *note = "no sound device (" + failures + "); sound is off";
    return MakeNullAudioBackend(options.sampleRate);
}

}  // namespace engine
