/*
 * Watches the unit's health every frame and, on the first drop below the threshold, multiplies the
 * stats held by the unit and its weapon in place. isRage blocks a second pass, which would
 * compound the factors. Start puts the aura out, so it shows only between rage and death.
 */
#include "game/abilities/Teacher.h"

#include "game/units/Movement.h"
#include "game/weapons/Weapon.h"

namespace game {

RAGTAG_REGISTER(Teacher);
void Teacher::Reflect(engine::ComponentBuilder<Teacher>& r) {
    r.field("wp", &Teacher::wp)
        .field("movement", &Teacher::movement)
        .field("auraEffect", &Teacher::auraEffect)
        .field("rageSpeedMpy", &Teacher::rageSpeedMpy)
        .field("weaponDamageMpy", &Teacher::weaponDamageMpy)
        .field("cooldownDurationMpy", &Teacher::cooldownDurationMpy)
        .field("knockbackMpy", &Teacher::knockbackMpy)
        .field("rageThreshold", &Teacher::rageThreshold)
        .runtime("isRage", &Teacher::isRage)
        .check([](const Teacher& t, engine::ContentCheck& c) {
            if (!t.movement) c.Fail("movement", "the teacher needs its unit");
            if (!t.wp) c.Fail("wp", "the teacher needs its melee weapon");
        });
}

void Teacher::Start() {
    if (auraEffect) auraEffect->SetActive(false);
}

void Teacher::Update() {
    if (!movement) return;
    // Tested before the rage, so a unit killed outright from above the threshold doesn't light up.
    if (movement->isDead) {
        // Calm or raging, the aura goes out once and the teacher stops for good.
        if (auraEffect) auraEffect->SetActive(false);
        setEnabled(false);
        return;
    }
    if (movement->isStandby || isRage) return;
    // With realHealth 100 and the default 0.35, health 40 stays calm and 34 rages.
    if (movement->health < movement->realHealth * rageThreshold) {
        movement->moveSpeed *= rageSpeedMpy;
        // Without a weapon, the speed and aura still change.
        if (wp) {
            wp->weaponDamage *= weaponDamageMpy;
            wp->CooldownDuration *= cooldownDurationMpy;
            wp->knockbackForce *= knockbackMpy;
            wp->CanSwing = true;  // the next swing comes at once
        }
        if (auraEffect) auraEffect->SetActive(true);
        isRage = true;
    }
}

}  // namespace game
