/*
 * Feeds the world's sound state into the backend's voice mixer once per frame. OnRender finds the
 * listener, drops dead sources, pushes bus gains and the voice cap, lets the sources sync against
 * that listener and finally advances the backend. Sources and mixers come and go through Add and
 * Remove, and the last enabled mixer decides the gains and spatial settings. Between frames the
 * cached listener stays as it was, so a sound started then is placed from the previous frame's
 * view.
 */
#include "engine/audio/AudioSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Entity.h"
#include "engine/render/Camera.h"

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

SpatialHearing Hear(const AudioListener& listener, const SpatialSettings& settings, Vec3 at) {
    SpatialHearing h;
    if (!listener.present) return h;
    const Vec3 local = listener.rotation.inverse() * (at - listener.position);
    const float d = std::sqrt(local.x * local.x + local.y * local.y + local.z * local.z);
    // A distance that is infinite or NaN is heard as a plain sound: full gain, centred.
    if (!std::isfinite(d)) return h;
    // The floor keeps the division below away from zero, and far is never under near because
    // std::clamp needs ordered bounds.
    const float near = std::max(settings.minDistance, 1e-3f);
    const float far = std::max(settings.maxDistance, near);
    // With distances 2 and 10, a sound 5 away gets 2 / 5 = 0.4; past 10 it stays at 0.2 instead of
    // fading to nothing.
    h.gain = near / std::clamp(d, near, far);
    // A sound 3 to the right and 4 ahead is 5 away and pans to 0.6. On top of the listener there
    // is no direction, so it is centred.
    h.pan = d > 1e-4f ? std::clamp(local.x / d, -1.0f, 1.0f) : 0.0f;
    return h;
}

// The main camera, found again only when the one found before is gone or no longer the main
// one: the search walks every entity, too much for every frame of a big battle.
AudioListener AudioSystem::FindListener() {
    Camera* c = camera_.get();
    if (!c || !c->isActiveAndEnabled() || !c->entity().CompareTag("MainCamera")) {
        c = Camera::main();
        camera_ = c;
    }
    AudioListener l;
    if (c) {
        l.present = true;
        l.position = c->transform().position();
        l.rotation = c->transform().rotation();
    }
    return l;
}

AudioSystem::AudioSystem() : backend_(Audio::backend()) {}

AudioSystem::~AudioSystem() {
    // The backend is shared and may outlive this system, so voices tagged with it must not stay
    // behind.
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
    // Removing first keeps one entry per mixer and moves a re-added one to the end, where
    // activeMixer looks first.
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
    // Group g plays on bus g + 1, since bus 0 is the ungrouped one. Without an active mixer the
    // groups return to full gain.
    for (int g = 0; g < AudioMixer::kGroupCount; ++g)
        m.SetBusGain(g + 1, active ? active->GroupGain(g) : 1.0f);
    m.SetCap(spatialSettings().maxSpatialVoices);
}

const AudioListener& AudioSystem::listener() {
    if (!haveListener_) {
        listener_ = FindListener();
        haveListener_ = true;
    }
    return listener_;
}

SpatialSettings AudioSystem::spatialSettings() const {
    const AudioMixer* active = activeMixer();
    return active ? active->spatial() : SpatialSettings{};
}

float AudioSystem::NextVariation() {
    // splitmix64: small, fast, and the same on every platform.
    std::uint64_t z = (variation_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 53 bits over 2^53 give a fraction from 0 up to 1, which is stretched to -1..1: a
    // fraction of 0.75 becomes 0.5.
    return static_cast<float>(static_cast<double>(z >> 11) / 9007199254740992.0 * 2.0 - 1.0);
}

void AudioSystem::OnRender() {
    VoiceMixer& m = mixer();
    listener_ = FindListener();
    haveListener_ = true;
    // Must come before the loop below, which dereferences the refs unchecked.
    std::erase_if(sources_, [](const Ref<AudioSource>& r) { return !r; });
    ApplyMixer();
    const SpatialSettings settings = spatialSettings();
    for (auto& s : sources_) s->Sync(m, listener_, settings);
    backend_->Advance(World::Current().time().unscaledDeltaTime);
}

}  // namespace engine
