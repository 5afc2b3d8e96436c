#include "game/weapons/Racoon.h"

#include "game/units/Movement.h"
#include "game/weapons/AbilityEffects.h"

namespace game {

RAGTAG_REGISTER(Racoon);
void Racoon::Reflect(engine::ComponentBuilder<Racoon>& r) {
    r.base<WeaponParent>()
        .field("racoonEffect", &Racoon::racoonEffect)
        .field("decreaseDamage", &Racoon::decreaseDamage)
        .runtime("_audio", &Racoon::_audio);
}

void Racoon::Start() {
    Initialize();
    FindOwner();
    _audio = entity().GetComponent<engine::AudioSource>();
}

void Racoon::Update() {
    CountCooldown();
}

void Racoon::WhenAttack() {
    if (!stats) return;
    if (stats->targetAnimator) stats->targetAnimator->SetTrigger("Skill");
    if (_audio) _audio->Play();
    // The list as of the enemy team's last death: one that died since is wounded again (it
    // cannot die twice) and its weapon blunted all the same. A unit cleared off the field
    // meanwhile is skipped. The copy keeps the walk safe from a death inside it.
    const std::vector<engine::Ref<Movement>> victims = stats->allTarget;
    for (const engine::Ref<Movement>& victim : victims) {
        if (!victim) continue;
        ShowAboveHip(racoonEffect, *victim, EFFECT_LIFETIME);
        WoundDirectly(*victim, weaponDamage, stats->tally);
        WeaponParent* weapon = victim->weaponScript.get();
        if (weapon && weapon->weaponDamage > MINIMUM_DAMAGE) {
            weapon->weaponDamage -= decreaseDamage;
            if (weapon->weaponDamage < MINIMUM_DAMAGE) weapon->weaponDamage = MINIMUM_DAMAGE;
        }
    }
}

}  // namespace game
