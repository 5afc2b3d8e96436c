#pragma once
// The raccoon's ability: each use wounds every enemy on the unit's all-targets list and blunts
// their weapons, never below a floor. The blunting lasts for the rest of the victim's life.
#include "engine/audio/AudioSource.h"
#include "game/weapons/WeaponParent.h"

namespace game {

class Racoon : public WeaponParent {
    RAGTAG_COMPONENT(Racoon)
public:
    void Start() override;
    void Update() override;
    void WhenAttack() override;

    engine::TemplateRef racoonEffect;  // shown over each victim for a while
    float decreaseDamage = 2.5f;       // weapon damage one use takes away
    static constexpr float MINIMUM_DAMAGE = 10;
    static constexpr float EFFECT_LIFETIME = 3;

private:
    engine::Ref<engine::AudioSource> _audio;  // the ability's sound
};

}  // namespace game
