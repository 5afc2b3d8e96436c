/*
 * Exposes a unit's settings, working state and operations to the registry under fixed names,
 * states what a unit's content must provide, and paints the body mesh in the team's colour. The
 * colouring relies on the same mesh and material slot that the content check asks for, but
 * tolerates their absence.
 */
#include "game/units/Movement.h"

#include <cmath>

#include "game/weapons/WeaponParent.h"

namespace game {

RAGTAG_REGISTER(Movement);
void Movement::Reflect(engine::ComponentBuilder<Movement>& r) {
    // Entries added with field include the settings that the check below names in its failures,
    // such as hip and stability; values worked out during play, such as isDead and currTimer, are
    // added with runtime. The quoted names are separate from the members, so renaming a member
    // does not rename its entry.
    r.field("isStandby", &Movement::isStandby)
        .field("IsManual", &Movement::IsManual)
        .field("IsNavMesh", &Movement::IsNavMesh)
        .field("weaponScript", &Movement::weaponScript)
        .field("hipJoint", &Movement::hipJoint)
        .field("hip", &Movement::hip)
        .runtime("allRigidbody", &Movement::allRigidbody)
        .runtime("cf", &Movement::cf)
        .field("targetAnimator", &Movement::targetAnimator)
        .runtime("boxColl", &Movement::boxColl)
        .runtime("currentTarget", &Movement::currentTarget)
        .runtime("allTarget", &Movement::allTarget)
        .runtime("currentWeight", &Movement::currentWeight)
        .field("weight", &Movement::weight)
        .runtime("walk", &Movement::walk)
        .field("moveSpeed", &Movement::moveSpeed)
        .field("minimumCombatDistance", &Movement::minimumCombatDistance)
        .runtime("currTimer", &Movement::currTimer)
        .field("timeToCheck", &Movement::timeToCheck)
        .field("navAgent", &Movement::navAgent)
        .field("navObstacle", &Movement::navObstacle)
        .field("navThreshold", &Movement::navThreshold)
        .field("rangeAttack", &Movement::rangeAttack)
        .field("GetTarget", &Movement::GetTarget)
        .runtime("navDirection", &Movement::navDirection)
        .runtime("prevCounter", &Movement::prevCounter)
        .runtime("isDead", &Movement::isDead)
        .runtime("realHealth", &Movement::realHealth)
        .field("health", &Movement::health)
        .field("price", &Movement::price)
        .field("currTeam", &Movement::currTeam)
        .runtime("despawnCurrentTime", &Movement::despawnCurrentTime)
        .runtime("IsDespawning", &Movement::IsDespawning)
        .field("stability", &Movement::stability)
        .runtime("bodyMass", &Movement::bodyMass)
        .runtime("footing", &Movement::footing)
        .runtime("footingHold", &Movement::footingHold)
        .runtime("gettingUp", &Movement::gettingUp)
        .runtime("hipXDrive", &Movement::hipXDrive)
        .runtime("hipYZDrive", &Movement::hipYZDrive)
        .field("smr", &Movement::smr)
        .field("team1", &Movement::team1)
        .field("team2", &Movement::team2)
        .op("ChangeColour", &Movement::ChangeColour)
        .op("SetUp", &Movement::SetUp)
        .op("CalculateNavMeshDirection", &Movement::CalculateNavMeshDirection)
        .op("CheckDeath", &Movement::CheckDeath)
        .op("Death", &Movement::Death)
        .check([](const Movement& m, engine::ContentCheck& c) {
            // What the brain, the damage and the death use every step: a unit without one of
            // them would fail in the middle of a fight.
            if (!m.hip) c.Fail("hip", "a unit needs its hip body");
            if (!m.hipJoint) c.Fail("hipJoint", "a unit needs the hip joint that turns it");
            if (!m.targetAnimator) c.Fail("targetAnimator", "a unit needs its animator");
            if (!m.weaponScript) c.Fail("weaponScript", "a unit needs its weapon or ability");
            // Written as "not above 0" so that NaN, which fails every comparison, is refused along
            // with 0 and negatives; the second test refuses infinity, which is above 0. A value of
            // 0.5 passes.
            if (!(m.stability > 0) || !std::isfinite(m.stability))
                c.Fail("stability", "stability must be a number above 0");
            if (!m.smr) c.Fail("smr", "a unit needs its body mesh for the team colour");
            if (m.smr->materials.empty())
                c.Fail("smr", "the body mesh needs a material slot for the team colour");
        });
}

// Reads currTeam at the moment of the call, so after a change of team it has to run again before
// the mesh shows the new colour.
void Movement::ChangeColour() {
    // A mesh without material slots has nothing to colour.
    if (!smr || smr->materials.empty()) return;
    // The whole list is copied and put back with only slot 0 replaced, so a mesh with three slots
    // keeps its second and third materials.
    std::vector<engine::Material> materials = smr->materials;
    // Every value other than Team1 takes the team2 material.
    materials[0] = currTeam != Teams::Team1 ? team2 : team1;
    smr->materials = materials;
}

}  // namespace game
