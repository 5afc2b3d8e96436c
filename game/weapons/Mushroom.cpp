/*
 * Plays the ability's sound and animation, then, if there is a target, wounds it and lowers its
 * moveSpeed. The change is made on the victim's own Movement, so repeated uses add up until the
 * floor stops them.
 */
#include "game/weapons/Mushroom.h"

#include "game/units/Movement.h"
#include "game/weapons/AbilityEffects.h"

namespace game {

RAGTAG_REGISTER(Mushroom);
void Mushroom::Reflect(engine::ComponentBuilder<Mushroom>& r) {
    r.base<WeaponParent>()
        .field("mushroomEffect", &Mushroom::mushroomEffect)
        .field("decreaseSpeed", &Mushroom::decreaseSpeed)
        .runtime("_audio", &Mushroom::_audio);
}

void Mushroom::Start() {
    Initialize();
    FindOwner();
    _audio = entity().GetComponent<engine::AudioSource>();
}

void Mushroom::Update() {
    CountCooldown();
}

void Mushroom::WhenAttack() {
    if (!stats) return;
    if (_audio) _audio->Play();
    if (stats->targetAnimator) stats->targetAnimator->SetTrigger("Skill");
    Movement* target = stats->currentTarget.get();
    if (!target) return;
    ShowAboveHip(mushroomEffect, *target, EFFECT_LIFETIME);
    WoundDirectly(*target, weaponDamage, stats->tally);
    // Slower, down to the floor; one already at or under it keeps its pace.
    if (target->moveSpeed > MINIMUM_SPEED) {
        // With a decreaseSpeed of 5, a speed of 20 drops to 15 and is lifted back to 18, while a
        // speed of 17 never gets here.
        target->moveSpeed -= decreaseSpeed;
        if (target->moveSpeed < MINIMUM_SPEED) target->moveSpeed = MINIMUM_SPEED;
    }
}

}  // namespace game
