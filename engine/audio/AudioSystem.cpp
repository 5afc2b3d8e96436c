#include "engine/audio/AudioSystem.h"

#include <algorithm>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"

namespace engine {

namespace {

// Among the render-phase systems; it only needs to run after the frame's Update and tweens.
constexpr int kAudioSystemOrder = 500;

struct Registration {
    Registration() {
        RegisterFrameSystem(kAudioSystemOrder, [] { return std::make_unique<AudioSystem>(); });
    }
} g_registration;

}  // namespace

AudioSystem::AudioSystem() : backend_(Audio::backend()) {}

AudioSystem::~AudioSystem() {
    backend_->mixer().StopOwnedBy(this);
}

AudioSystem* AudioSystem::Of(const Component& c) {
    World* w = c.entity().world();
    return w ? w->system<AudioSystem>() : nullptr;
}

AudioMixer* AudioSystem::activeMixer() const {
    for (auto it = mixers_.rbegin(); it != mixers_.rend(); ++it)
        if (AudioMixer* m = it->get(); m && m->isActiveAndEnabled()) return m;
    return nullptr;
}

void AudioSystem::Add(AudioSource& s) {
    Remove(s);
    sources_.emplace_back(&s);
}

void AudioSystem::Remove(AudioSource& s) {
    std::erase_if(sources_, [&](const Ref<AudioSource>& r) { return !r || r.get() == &s; });
}

void AudioSystem::Add(AudioMixer& m) {
    Remove(m);
    mixers_.emplace_back(&m);
}

void AudioSystem::Remove(AudioMixer& m) {
    std::erase_if(mixers_, [&](const Ref<AudioMixer>& r) { return !r || r.get() == &m; });
}

void AudioSystem::ApplyMixer() {
    VoiceMixer& m = mixer();
    AudioMixer* active = activeMixer();
    m.SetBusGain(0, 1);
    for (int g = 0; g < AudioMixer::kGroupCount; ++g)
        m.SetBusGain(g + 1, active ? active->GroupGain(g) : 1.0f);
}

void AudioSystem::OnRender() {
    VoiceMixer& m = mixer();
    std::erase_if(sources_, [](const Ref<AudioSource>& r) { return !r; });
    for (auto& s : sources_) s->Sync(m);
    ApplyMixer();
    backend_->Advance(World::Current().time().unscaledDeltaTime);
}

}  // namespace engine
