/*
 * Runs the attack cycle that weapons share: time fills the cooldown, a full cooldown makes an
 * attack ready, and Attack spends it. CanSwing is the gate between the two halves. Nothing here
 * calls Initialize, FindOwner or CountCooldown, so a derived class has to do so from its own start
 * and update.
 */
#include "game/weapons/WeaponParent.h"

#include "engine/core/Time.h"
#include "game/units/Movement.h"

namespace game {

RAGTAG_REGISTER(WeaponParent);
void WeaponParent::Reflect(engine::ComponentBuilder<WeaponParent>& r) {
    r.field("stats", &WeaponParent::stats)
        .field("targetHit", &WeaponParent::targetHit)
        .runtime("swordRB", &WeaponParent::swordRB)
        .field("weaponDamage", &WeaponParent::weaponDamage)
        .field("knockbackForce", &WeaponParent::knockbackForce)
        .field("swordForce", &WeaponParent::swordForce)
        .runtime("_currentCooldown", &WeaponParent::_currentCooldown)
        .field("CanAttackDirectly", &WeaponParent::CanAttackDirectly)
        .field("CooldownDuration", &WeaponParent::CooldownDuration)
        .runtime("CanSwing", &WeaponParent::CanSwing)
        .op("Attack", &WeaponParent::Attack);
}

void WeaponParent::Initialize() {
    swordRB = entity().GetComponent<engine::Rigidbody>();
    _currentCooldown = 0;
    CanSwing = CanAttackDirectly;
}

void WeaponParent::FindOwner() {
    // An owner already written here is kept.
    if (!stats) stats = entity().GetComponentInParent<Movement>();
}

void WeaponParent::CountCooldown() {
    // Frozen while the unit is placed, idle or dead.
    if (!stats || stats->isDead || stats->isStandby) return;
    // Time stops counting once an attack is ready, so a long wait does not save up several.
    if (_currentCooldown >= CooldownDuration || CanSwing) return;
    _currentCooldown += engine::Time::deltaTime();
    if (_currentCooldown >= CooldownDuration) CanSwing = true;
}

void WeaponParent::Attack() {
    if (!CanSwing) return;
    WhenAttack();
    // An ability without a body of its own, or a weapon without an aim point, swings nothing.
    if (swordRB && targetHit) {
        // Normalized, so distance does not matter: an aim point 2 or 10 units away gives the same
        // push of swordForce.
        engine::Vec3 toAim = targetHit->transform().position() - transform().position();
        swordRB->AddForce(toAim.normalized() * swordForce);
    }
    CanSwing = false;
    _currentCooldown = 0;
}

}  // namespace game
