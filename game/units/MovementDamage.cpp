// Damage, knockback, balance and death. A hit lowers health and pushes the body part it struck
// away from the attacker; a push that is large for the body takes its footing for a while;
// when health is used up the unit reports its death and goes limp.
#include <algorithm>

#include "engine/render/Effects.h"
#include "game/services/AudioManager.h"
#include "game/units/BattleRules.h"
#include "game/units/Movement.h"
#include "game/weapons/WeaponParent.h"

namespace game {

using engine::Rigidbody;
using engine::Vec3;

namespace {

// How a lost footing is measured out, in units of the push the body just takes (1: the push
// that stability times FOOTING_PUSH per kilogram allows). Above 1 a blow staggers; the drives
// fall by STAGGER_DROP per unit of excess, to nothing at about 2.4. A blast takes all of it.
constexpr float STAGGER_DROP = 1.0f;
constexpr float HOLD_BASE = 0.15f;        // seconds with weakened drives for a blow just too big
constexpr float HOLD_PER_EXCESS = 0.25f;  // and more per unit of excess
constexpr float BLAST_HOLD_BASE = 0.4f;
constexpr float FELLED_FOOTING = 0.5f;  // drives this weak do not hold a body up

}  // namespace

void Movement::LoseHealth(float damage, int by) {
    if (!isDead) {
        // What the wound actually took: a blow beyond the health left counts the health.
        const float taken = std::clamp(damage, 0.0f, std::max(health, 0.0f));
        if (by >= 0) lastWoundedBy = by;
        if (BattleRules* battle = BattleRules::Current()) battle->RecordWound(tally, by, taken);
    }
    health -= damage;
}

void Movement::Wound(float damage, int by) {
    LoseHealth(damage, by);
    CheckDeath();
}

void Movement::TakeHit(float damage, float knockback, Vec3 attackerPosition,
                       Rigidbody* const* bodies, std::size_t bodyCount, int by) {
    if (isDead) return;
    LoseHealth(damage, by);
    // The push lands on the part that was hit, before the death test, so a killing blow still
    // throws the body.
    for (std::size_t i = 0; i < bodyCount; ++i) {
        Rigidbody* body = bodies[i];
        if (!body) continue;
        Vec3 away = body->transform().position() - attackerPosition;
        body->AddForce(away.normalized() * knockback);
    }
    CheckDeath();
    // The dead go limp by Death's own steps; the living may lose their footing.
    if (bodyCount > 0) LoseFooting(knockback);
}

void Movement::LoseFooting(float push, bool blast) {
    if (isDead || bodyMass <= 0 || !(push > 0)) return;
    const float excess = push / (bodyMass * stability * FOOTING_PUSH) - 1;
    if (!(excess > 0)) return;
    // A felled unit is not felled again before it stands firm: blows still push and wound
    // it, but its get-up goes on. Else a melee round a fallen unit pins it down until it dies.
    if (footing < 1 && (footing < FELLED_FOOTING || IsLying())) return;
    const float low = blast ? 0 : std::max(0.0f, 1 - STAGGER_DROP * excess);
    const float hold = (blast ? BLAST_HOLD_BASE : HOLD_BASE) + HOLD_PER_EXCESS * excess;
    // A second blow while staggered keeps the worse of the two.
    footing = std::min(footing, low);
    footingHold = std::max(footingHold, std::min(hold, MAX_FOOTING_HOLD));
    ApplyFooting();
}

void Movement::ApplyFooting() {
    if (hipJoint) {
        engine::JointDrive x = hipJoint->xDrive();
        x.positionSpring = hipXDrive.positionSpring * footing;
        hipJoint->setAngularXDrive(x);
        engine::JointDrive yz = hipJoint->yzDrive();
        yz.positionSpring = hipYZDrive.positionSpring * footing;
        hipJoint->setAngularYZDrive(yz);
    }
    // The holding force follows in the next physics step (FixedUpdate).
}

void Movement::TakeDamage(const WeaponParent& weapon, Vec3 /*contactPoint*/,
                          const std::vector<Rigidbody*>& hitBodies) {
    TakeHit(weapon.weaponDamage, weapon.knockbackForce, weapon.transform().position(),
            hitBodies.data(), hitBodies.size(), weapon.stats ? weapon.stats->tally : -1);
}

void Movement::TakeDamage(const WeaponParent& weapon, Vec3 /*contactPoint*/, Rigidbody* rb) {
    TakeHit(weapon.weaponDamage, weapon.knockbackForce, weapon.transform().position(), &rb,
            rb ? 1 : 0, weapon.stats ? weapon.stats->tally : -1);
}

void Movement::CheckDeath() {
    if (!isDead && health <= 0 && !isStandby) Death();
}

void Movement::Death() {
    // The report comes first: the controller may decide the round inside this call, and it
    // counts this unit while it still reads as alive.
    if (BattleRules* battle = BattleRules::Current()) {
        battle->RecordDeath(tally, lastWoundedBy);
        battle->IncreaseDeadCounter(currTeam);
    }
    isDead = true;
    if (hip) AudioManager::PlayAt("death", hip->position());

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

    // A puff of dust where the body falls (looks only).
    Vec3 at = transform().position();
    if (!allRigidbody.empty() && allRigidbody[0]) at = allRigidbody[0]->transform().position();
    engine::effects::Burst(engine::BurstKind::Puff, at);
}

}  // namespace game
