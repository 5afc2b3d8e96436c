#pragma once
// The mushroom mage's ability: each use wounds the current target and slows its walk, though
// never below a floor that keeps it moving. The slowing lasts for the rest of its life.
#include "engine/audio/AudioSource.h"
#include "game/weapons/WeaponParent.h"

namespace game {

class Mushroom : public WeaponParent {
    RAGTAG_COMPONENT(Mushroom)
public:
    void Start() override;
    void Update() override;
    void WhenAttack() override;

    engine::TemplateRef mushroomEffect;  // shown over the victim for a while
    float decreaseSpeed = 0;             // walking force one use takes away (the unit sets it)
    static constexpr float MINIMUM_SPEED = 18;
    static constexpr float EFFECT_LIFETIME = 3;

private:
    engine::Ref<engine::AudioSource> _audio;  // the ability's sound
};

}  // namespace game
