// The unit's brain and locomotion: start-up, the battle start, choosing and keeping a target
// every frame, the forces of every physics step, and the despawn of the corpse.
//
// The ragdoll walks by three things on the hip: a vertical force that normally holds it up
// (the constant force) and presses it down while it rises, the hip joint's target rotation
// that turns the whole body, and a walking force along the way.
#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/tween/Tween.h"
#include "game/units/BattleRules.h"
#include "game/units/Movement.h"
#include "game/weapons/WeaponParent.h"

namespace game {

using engine::Rigidbody;
using engine::Vec3;

namespace {

// The rules of the loaded battle scene; none outside one (a unit shown in another scene
// then simply finds no enemy). Never creates a controller.
BattleRules* Battle() {
    return BattleRules::Current();
}

// The hip is still flying or lies high: not yet a corpse to sink, and no place for a living
// unit's helper force. Both tests are inclusive.
bool IsRisingOrHigh(const Rigidbody& hip) {
    return hip.velocity().y >= 1 || hip.position().y >= 2;
}

}  // namespace

void Movement::Start() {
    realHealth = health;
    currTimer = timeToCheck;  // a Closest unit checks on its first fighting frame
    allTarget.clear();
    navDirection = Vec3::zero();
    if (weaponScript) weaponScript->stats = this;

    cf = hip ? hip->entity().GetComponent<engine::ConstantForce>() : nullptr;
    boxColl = entity().GetComponent<engine::BoxCollider>();
    if (cf) currentWeight = cf->force;

    allRigidbody.clear();
    bodyMass = 0;
    if (hip)
        for (Rigidbody* body : hip->entity().GetComponentsInChildren<Rigidbody>())
            if (body->entity().activeInHierarchy()) {
                allRigidbody.push_back(body);
                bodyMass += body->mass;
            }
    footing = 1;
    footingHold = 0;
    if (hipJoint) {
        hipXDrive = hipJoint->xDrive();
        hipYZDrive = hipJoint->yzDrive();
    }
}

void Movement::SetUp() {
    isStandby = false;
    isDead = false;
    health = realHealth;  // damage taken while placing is undone

    if (boxColl) boxColl->setEnabled(false);
    // A unit knocked over while placing stands firm again.
    if (footing < 1) {
        footing = 1;
        footingHold = 0;
        ApplyFooting();
        if (cf) cf->force = currentWeight;
    }

    BattleRules* battle = Battle();
    switch (GetTarget) {
        case Target::Random:
            currentTarget = battle ? battle->GetRandomTarget(currTeam) : nullptr;
            break;
        case Target::Furthest:
            currentTarget = battle ? battle->GetFurthestTarget(hip.get(), currTeam) : nullptr;
            break;
        case Target::Closest:
            currentTarget = battle ? battle->GetClosestTarget(hip.get(), currTeam) : nullptr;
            break;
        case Target::All:
            break;  // the first fighting frame chooses
    }
}

void Movement::Update() {
    SoundFall();
    if (isDead) {
        // The corpse clock runs whatever the standby flag says.
        if (IsDespawning) return;
        despawnCurrentTime += engine::Time::deltaTime();
        if (despawnCurrentTime < DESPAWN_TIME) return;
        if (hip && IsRisingOrHigh(*hip)) {
            // Still flying: slow it down and give it another full wait.
            for (const engine::Ref<Rigidbody>& body : allRigidbody)
                if (body) body->setVelocity(body->velocity() * 0.25f);
            despawnCurrentTime = 0;
            return;
        }
        for (const engine::Ref<Rigidbody>& body : allRigidbody)
            if (body) body->setKinematic(true);
        IsDespawning = true;
        engine::Transform& root = transform();
        Vec3 sunk = root.position();
        sunk.y = DESPAWN_TARGET_Y;
        engine::Ref<engine::Entity> self = &entity();
        engine::Tweens::Move(root, sunk, DESPAWN_TIME / 2).OnComplete([self] {
            // The unit stays in its team's list as a dead unit; it is only hidden.
            if (self) self->SetActive(false);
        });
        return;
    }

    if (isStandby) return;

    BattleRules* battle = Battle();
    switch (GetTarget) {
        case Target::Closest:
            currTimer += engine::Time::deltaTime();
            if (currTimer >= timeToCheck) {
                currentTarget = battle ? battle->GetClosestTarget(hip.get(), currTeam) : nullptr;
                if (!currentTarget) {
                    isStandby = true;
                    currentTarget = this;
                }
                currTimer = 0;  // reset, not reduced by the period
            }
            break;
        case Target::All: {
            if (!battle) {
                isStandby = true;
                break;
            }
            int counter = battle->EnemyDeadCount(currTeam);
            if (counter == prevCounter) break;
            currentTarget = battle->GetClosestTarget(hip.get(), currTeam);
            auto all = battle->GetAllTarget(currTeam);
            allTarget = all ? std::move(*all) : std::vector<engine::Ref<Movement>>{};
            prevCounter = counter;
            if (!all || !currentTarget) isStandby = true;
            break;
        }
        case Target::Furthest:
        case Target::Random:
            // A living target stays the target however the battle moves. A target that was
            // destroyed outright is as lost as a dead one.
            if (currentTarget && !currentTarget->isDead) break;
            if (GetTarget == Target::Furthest)
                currentTarget = battle ? battle->GetFurthestTarget(hip.get(), currTeam) : nullptr;
            else
                currentTarget = battle ? battle->GetRandomTarget(currTeam) : nullptr;
            if (!currentTarget) {
                isStandby = true;
                currentTarget = this;
            }
            break;
    }
}

void Movement::FixedUpdate() {
    // A unit that lost its footing gets up in every living state, standby included (the
    // battle may end while it lies).
    if (!isDead && footing < 1) RegainFooting(engine::Time::deltaTime());
    if (isDead || isStandby) {
        // A standby unit keeps the force it has, unless it is still getting up: a lift left
        // on would carry it away.
        if (!isDead && cf && hip && (footing < 1 || gettingUp)) cf->force = HoldingForce();
        if (targetAnimator) targetAnimator->SetBool("Walk", false);
        return;
    }
    if (!hip) return;

    // The agent is a path oracle only; keep it on the unit.
    if (navAgent) navAgent->transform().setLocalPosition(Vec3::zero());

    if (cf) cf->force = HoldingForce();

    // A fighting unit without a target (an All unit before its first frame) has no way to go
    // and nothing to attack this step.
    const Movement* target = currentTarget.get();
    Vec3 d{};
    if (IsManual) {
        d = Vec3{engine::Input::GetAxisRaw("Horizontal"), 0, engine::Input::GetAxisRaw("Vertical")}
                .normalized();
    } else {
        if (!target || !target->hip) return;
        if (IsNavMesh) {
            CalculateNavMeshDirection();
            d = navDirection;
        } else {
            Vec3 v = target->hip->position() - hip->position();
            v.y = 0;
            // Right above or below the target there is no length to divide by: no direction.
            float length = v.magnitude();
            if (length > 0) d = v / length;
        }
    }

    if (d.magnitude() >= 0.1f && hipJoint) {
        float yaw = std::atan2(d.z, d.x) * engine::kRad2Deg;
        hipJoint->setTargetRotation(engine::Quat::AngleAxis(yaw, Vec3::up()));
    }

    if (!target || !target->hip) return;
    walk = false;
    if (IsNearTarget()) {
        // In range: turned to face the target above, but no push.
        if (weaponScript) weaponScript->Attack();
    } else if (d.magnitude() >= 0.1f) {
        hip->AddForce(d * moveSpeed);
        walk = true;
    }
    if (targetAnimator) targetAnimator->SetBool("Walk", walk);
}

void Movement::CalculateNavMeshDirection() {
    if (!navAgent || !hip || !currentTarget || !currentTarget->hip) return;
    // Remembers the destination and computes the path now, in one query.
    navAgent->SetDestination(currentTarget->hip->position());
    const std::vector<Vec3>& corners = navAgent->path().corners();
    const Vec3 here = hip->position();
    for (std::size_t i = 1; i < corners.size(); ++i) {
        if (Vec3::Distance(corners[i], here) > navThreshold) {
            navDirection = (corners[i] - here).normalized();
            // The vertical part becomes the hip's height, not zero: a unit on a path pushes
            // its hip up by moveSpeed times that height besides walking. The tuning of every
            // unit's walk rests on this.
            navDirection.y = here.y;
            return;
        }
    }
    // No corner far enough away: the last direction stays.
}

bool Movement::IsLying() const {
    return hip && hip->position().y - transform().position().y < GET_UP_HEIGHT;
}

Vec3 Movement::HoldingForce() {
    // A living body that lies still would fall asleep, and a force does not wake it: it must
    // not stay down for that.
    if (IsLying()) hip->WakeUp();
    gettingUp = false;
    if (IsRisingOrHigh(*hip)) return Vec3{0, weight, 0};
    // A hip on the ground is helped up as the footing comes back: the legs alone often cannot
    // lift a body that lies on them. A standing unit never has its hip this low.
    if (!IsLying()) return currentWeight * footing;
    gettingUp = true;
    return currentWeight * (footing * (1 + GET_UP_LIFT));
}

void Movement::RegainFooting(float dt) {
    if (footingHold > 0) {
        footingHold = std::max(0.0f, footingHold - dt);
    } else {
        // Ramped, not switched: a stiff drive turned on under a lying body would launch it.
        // A body on the ground ramps faster: lying in a melee is where units die.
        const float rate = IsLying() ? LYING_RECOVER_RATE : 1.0f;
        footing = std::min(1.0f, footing + rate * dt / RECOVER_SECONDS);
        ApplyFooting();
    }
}

bool Movement::IsNearTarget() const {
    if (!hip || !currentTarget || !currentTarget->hip) return false;
    return Vec3::Distance(hip->position(), currentTarget->hip->position()) < minimumCombatDistance;
}

}  // namespace game
