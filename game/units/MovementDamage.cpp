// Damage, knockback and death. A hit lowers health and pushes the body part it struck away
// from the attacker; when health is used up the unit reports its death and goes limp.
#include "game/units/BattleRules.h"
#include "game/units/Movement.h"
#include "game/weapons/WeaponParent.h"

namespace game {

using engine::Rigidbody;
using engine::Vec3;

void Movement::TakeHit(float damage, float knockback, Vec3 attackerPosition,
                       Rigidbody* const* bodies, std::size_t bodyCount) {
    if (isDead) return;
    health -= damage;
    // The push lands on the part that was hit, before the death test, so a killing blow still
    // throws the body.
    for (std::size_t i = 0; i < bodyCount; ++i) {
        Rigidbody* body = bodies[i];
        if (!body) continue;
        Vec3 away = body->transform().position() - attackerPosition;
        body->AddForce(away.normalized() * knockback);
    }
    CheckDeath();
}

namespace {
// The weapon's owner is credited with the kill its blow made.
void CreditKill(const WeaponParent& weapon, bool wasAlive, const Movement& victim) {
    if (wasAlive && victim.isDead && weapon.stats) ++weapon.stats->kills;
}
}  // namespace

void Movement::TakeDamage(const WeaponParent& weapon, Vec3 /*contactPoint*/,
                          const std::vector<Rigidbody*>& hitBodies) {
    const bool wasAlive = !isDead;
    TakeHit(weapon.weaponDamage, weapon.knockbackForce, weapon.transform().position(),
            hitBodies.data(), hitBodies.size());
    CreditKill(weapon, wasAlive, *this);
}

void Movement::TakeDamage(const WeaponParent& weapon, Vec3 /*contactPoint*/, Rigidbody* rb) {
    const bool wasAlive = !isDead;
    TakeHit(weapon.weaponDamage, weapon.knockbackForce, weapon.transform().position(), &rb,
            rb ? 1 : 0);
    CreditKill(weapon, wasAlive, *this);
}

void Movement::CheckDeath() {
    if (!isDead && health <= 0 && !isStandby) Death();
}

void Movement::Death() {
    // The report comes first: the controller may decide the round inside this call, and it
    // counts this unit while it still reads as alive.
    if (BattleRules* battle = BattleRules::Current()) battle->IncreaseDeadCounter(currTeam);
    isDead = true;

    // Living units' paths go round the corpse.
    if (navObstacle) navObstacle->SetActive(true);

    // The body no longer turns towards a way: no spring, same damper and strength.
    if (hipJoint) {
        engine::JointDrive x = hipJoint->xDrive();
        x.positionSpring = 0;
        hipJoint->setAngularXDrive(x);
        engine::JointDrive yz = hipJoint->yzDrive();
        yz.positionSpring = 0;
        hipJoint->setAngularYZDrive(yz);
    }

    for (const engine::Ref<Rigidbody>& body : allRigidbody) {
        if (!body) continue;
        body->setMass(0.6f);
        body->setVelocity(body->velocity() * 0.2f);
    }

    // Nothing holds the hip up any more.
    if (cf) cf->setEnabled(false);
}

}  // namespace game
