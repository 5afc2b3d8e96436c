#pragma once
// The mail carrier's letters: besides its ordinary weapon, the unit drops a letter on a random
// living enemy anywhere on the field every few seconds. Distance and walls do not matter.
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace game {

class Movement;

class Mailman : public engine::Component {
    RAGTAG_COMPONENT(Mailman)
public:
    void Start() override;
    void Update() override;
    // One drop on a random living enemy, then the next delay is drawn and the timer restarts.
    void SpawnMail();

    engine::Ref<Movement> movement;  // the unit

private:
    engine::Ref<engine::AudioSource> _audio;  // the drop sound

public:
    engine::TemplateRef mailEffect;  // the letter shown over the victim
    float mailDamage = 10;
    static constexpr float LETTER_LIFETIME = 2;

private:
    float mailCurrentCooldown = 0;  // since the last drop
    float mailCooldown = 0;         // the delay until the next one
    int mailCooldownMin = 6;        // whole seconds, least delay
    int mailCooldownMax = 12;       // whole seconds, excluded

    void DrawCooldown();
};

}  // namespace game
