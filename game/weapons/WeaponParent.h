#pragma once
// The base of every weapon and ability: damage, knockback, the swing force and the cooldown
// between attacks. The owning unit calls Attack() every physics step while its target is in
// range; the cooldown decides whether anything happens, and WhenAttack() is the one thing
// each kind of weapon does its own way.
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/physics/Physics.h"

namespace game {

class Movement;

class WeaponParent : public engine::Component {
    RAGTAG_COMPONENT(WeaponParent)
public:
    engine::Ref<Movement> stats;            // the owning unit, written by it at its start
    engine::Ref<engine::Entity> targetHit;  // the swing pushes the weapon body towards it

protected:
    engine::Ref<engine::Rigidbody> swordRB;  // the weapon entity's own body

public:
    float weaponDamage = 25;
    float knockbackForce = 500;
    float swordForce = 750;

protected:
    float _currentCooldown = 0;  // seconds since the last attack

public:
    bool CanAttackDirectly = false;  // the first attack is ready at once
    float CooldownDuration = 3;
    bool CanSwing = false;  // an attack is ready

    // An attack, when one is ready: the weapon's own kind of attack, then a push of the
    // weapon body towards the aim point, and the cooldown starts again.
    void Attack();
    virtual void WhenAttack() {}

protected:
    void Initialize();
    // The owner writes itself into `stats` at its own start; a weapon that starts first finds
    // it above.
    void FindOwner();
    // Every frame: the cooldown runs only while the owner fights.
    void CountCooldown();
};

}  // namespace game
