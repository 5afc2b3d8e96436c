/*
 * Holds the one installed audio backend behind a mutex and supplies a null backend when none is
 * given. The null backend mixes into a scratch buffer that is never played, turning elapsed
 * seconds into frames for the mixer.
 */
#include "engine/audio/AudioBackend.h"

#include <array>
#include <cmath>
#include <mutex>

namespace engine {

namespace {

class NullAudioBackend final : public AudioBackend {
public:
    explicit NullAudioBackend(int rate) : AudioBackend(rate), rate_(mixer_.sampleRate()) {}

    void Advance(float seconds) override {
        if (!(seconds > 0)) return;
        // Whole frames only; the remainder carries over, so time never drifts.
        owed_ += static_cast<double>(seconds) * rate_;
        // At 48000 Hz, 0.0001 s is 4.8 frames: 4 are taken and 0.8 is carried over. The small
        // epsilon keeps a sum just under a whole number from losing a frame. Frames are deducted
        // before the silence check, so silence builds no backlog.
        auto frames = static_cast<long long>(std::floor(owed_ + 1e-6));
        owed_ -= static_cast<double>(frames);
        // Nothing playing: nothing to render (an idle world's frame stays cheap).
        if (mixer_.silent()) return;
        while (frames > 0) {
            int n = static_cast<int>(std::min<long long>(frames, kBlock));
            mixer_.Render(scratch_.data(), n);
            frames -= n;
        }
    }
    std::string description() const override { return "null " + std::to_string(rate_) + " Hz"; }

private:
    static constexpr int kBlock = 1024;
    int rate_;
    double owed_ = 0;
    std::array<float, 2 * kBlock> scratch_{};
};

struct Installed {
    std::mutex lock;
    std::shared_ptr<AudioBackend> backend;
};
Installed& Slot() {
    static Installed slot;
    return slot;
}

}  // namespace

std::shared_ptr<AudioBackend> MakeNullAudioBackend(int sampleRate) {
    return std::make_shared<NullAudioBackend>(sampleRate);
}

void Audio::Install(std::shared_ptr<AudioBackend> backend) {
    Installed& s = Slot();
    std::lock_guard<std::mutex> g(s.lock);
    s.backend = backend ? std::move(backend) : MakeNullAudioBackend();
}

std::shared_ptr<AudioBackend> Audio::backend() {
    Installed& s = Slot();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.backend) s.backend = MakeNullAudioBackend();
    // The caller shares ownership, so a backend replaced by Install lives on until its last user
    // lets go.
    return s.backend;
}

}  // namespace engine
