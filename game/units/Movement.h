#pragma once
// The unit component on the root entity of every fighting unit. One header holds its whole
// record; the behaviour is split by concern: Movement.cpp (record, team colours),
// MovementBrain.cpp (targeting, locomotion, despawn), MovementDamage.cpp (damage and death).
#include <vector>

#include "engine/anim/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/physics/Physics.h"
#include "engine/render/MeshRenderer.h"
#include "game/units/Teams.h"

namespace engine {
class Collider;
}

namespace game {

class WeaponParent;
class Throwable;

class Movement : public engine::Component {
    RAGTAG_COMPONENT(Movement)
public:
    // Paints the body in the colour of currTeam: only the first material slot changes, so
    // armour a weapon coloured in the other slots stays as it is.
    void ChangeColour();

    // Brain and locomotion (MovementBrain.cpp).
    void Start() override;
    // Battle start: back to full health, the placing collider off, the first target chosen.
    void SetUp();
    void Update() override;
    void FixedUpdate() override;
    // Walking direction from the path to the target; the last one stays when no corner is
    // far enough away.
    void CalculateNavMeshDirection();
    bool IsNearTarget() const;

    // Damage and death (MovementDamage.cpp). The contact point is accepted and unused.
    void TakeDamage(const WeaponParent& weapon, engine::Vec3 contactPoint,
                    const std::vector<engine::Rigidbody*>& hitBodies);
    void TakeDamage(const WeaponParent& weapon, engine::Vec3 contactPoint, engine::Rigidbody* rb);
    // The thrown form (a spear that struck this unit) is defined beside Throwable, whose
    // fields it reads; it is TakeHit with the spear's damage, knockback and position.
    void TakeDamage(const Throwable& throwz, engine::Vec3 contactPoint, engine::Rigidbody* rb);
    // Takes `damage` of health, put down to the unit whose tally is `by` (-1: not known), then
    // dies when none is left: the way every wound but a melee or thrown hit lands.
    void Wound(float damage, int by);
    // Dies when health is used up (zero included), unless already dead or in standby.
    void CheckDeath();
    // Reports the death, then goes limp. Callers test first; it does not.
    void Death();
    // What every damage form does: nothing on a dead unit; otherwise the damage, a push of
    // each hit body away from the attacker's position, then the death test.
    void TakeHit(float damage, float knockback, engine::Vec3 attackerPosition,
                 engine::Rigidbody* const* bodies, std::size_t bodyCount, int by = -1);

    // Balance (MovementDamage.cpp). A push that is large for this body (its mass times its
    // stability) takes the unit's footing: the hip drive's spring and the holding force drop
    // for a time that grows with the push, then ease back over RECOVER_SECONDS. A moderate
    // push staggers, a large one (or any blast that is too much for the body) fells it.
    // Nothing happens to a dead unit. blast: the push of a blast or a torrent.
    void LoseFooting(float push, bool blast = false);
    // The share of the hip drive and holding force in use: 1 standing firm, 0 limp.
    float Footing() const { return footing; }
    static constexpr float FOOTING_PUSH = 7.5f;      // newtons per kilogram a stable body takes
    static constexpr float RECOVER_SECONDS = 0.8f;   // drives easing back to full strength
    static constexpr float LYING_RECOVER_RATE = 2;   // times faster while the hip lies low
    static constexpr float MAX_FOOTING_HOLD = 1.2f;  // longest time with weakened drives
    static constexpr float GET_UP_HEIGHT = 0.6f;     // hip above the unit's root: lower is lying
    static constexpr float GET_UP_LIFT = 1.2f;       // extra holding force, in template forces

    // Inert while set: no target, no forces, no attack, no death. Templates store it set so
    // that a placed unit waits for the battle.
    bool isStandby = false;

    // How hard the unit is to knock over; pushes per kilogram are weighed against this times
    // FOOTING_PUSH. Template value: 1 for an ordinary fighter.
    float stability = 1;

private:
    // Health taken, and the round's figures told (a dead unit's figures are closed).
    void LoseHealth(float damage, int by);
    // Eases the drives back after a lost footing, one physics step at a time
    // (MovementBrain.cpp).
    void RegainFooting(float dt);
    // The hip's vertical force for this step: pressed down while it rises, else the template
    // force times the footing, more while the hip lies low.
    engine::Vec3 HoldingForce();
    // The hip lower than GET_UP_HEIGHT above the unit's root.
    bool IsLying() const;
    // Sets the hip drive's springs to the share `footing` of their template values.
    void ApplyFooting();

    bool IsManual = false;  // steer by the input axes instead of towards the target
    bool IsNavMesh = true;  // follow a navigation path instead of the straight line

public:
    engine::Ref<WeaponParent> weaponScript;           // the unit's weapon or ability
    engine::Ref<engine::ConfigurableJoint> hipJoint;  // turns the body towards its way
    engine::Ref<engine::Rigidbody> hip;  // its position is the unit's position for distances

private:
    std::vector<engine::Ref<engine::Rigidbody>> allRigidbody;  // hip hierarchy, collected at start
    engine::Ref<engine::ConstantForce> cf;                     // on the hip
public:
    engine::Ref<engine::Animator> targetAnimator;  // the animated skeleton the limbs follow

private:
    engine::Ref<engine::BoxCollider> boxColl;  // picks the unit while placing

public:
    engine::Ref<Movement> currentTarget;
    std::vector<engine::Ref<Movement>> allTarget;  // every living enemy, for the All rule

private:
    engine::Vec3 currentWeight;  // the constant force as the template set it

public:
    float weight = -300;  // downward force while the hip rises

private:
    bool walk = false;  // pushed forward in the last physics step

public:
    float moveSpeed = 20;
    float minimumCombatDistance = 3;  // attacks instead of walking when closer than this

private:
    float currTimer = 0;    // since the last re-check of the closest target
    float timeToCheck = 1;  // seconds between those re-checks

public:
    engine::Ref<engine::NavMeshAgent> navAgent;  // path queries only, on a child entity
    engine::Ref<engine::Entity> navObstacle;     // inactive until death: paths avoid the corpse
    float navThreshold = 0;                      // a path corner this close counts as reached
    Range rangeAttack = Range::Melee;
    Target GetTarget = Target::Closest;

private:
    engine::Vec3 navDirection;  // last walking direction from the path
    int prevCounter = -1;       // enemy dead count when an All unit last refreshed its targets

public:
    bool isDead = false;
    float realHealth = 0;  // full health, copied from health at start
    // Its line in the round's figures, given at the battle's start; -1 before.
    int tally = -1;
    int lastWoundedBy = -1;  // the tally of the unit that last took health from it
    float health = 100;
    float price = 100;
    Teams currTeam = Teams::Team1;

private:
    float despawnCurrentTime = 0;

public:
    static constexpr float DESPAWN_TARGET_Y = -3;  // world height a settled corpse sinks to
    static constexpr float DESPAWN_TIME = 7.5f;    // wait before sinking; the sinking takes half

private:
    bool IsDespawning = false;
    bool _hipDown = false;  // the hip lies low: its fall has sounded (MovementSound.cpp)
    void SoundFall();

    float bodyMass = 0;      // of allRigidbody, at start
    float footing = 1;       // see Footing()
    float footingHold = 0;   // seconds left before the drives ease back
    bool gettingUp = false;  // the holding force of the last step had the lift in it
    engine::JointDrive hipXDrive, hipYZDrive;  // the hip joint's drives as the template set them

public:
    engine::Ref<engine::MeshRenderer> smr;  // the body mesh; slot 0 shows the team colour
    engine::Material team1;
    engine::Material team2;
};

}  // namespace game
