/*
 * Makes the projectile for a throw its base has already aimed: ThrowWeapon works out vo and then
 * calls WhenLaunch(), which spawns the bomb at the launch point and sends it off with that
 * velocity. The blast settings are copied into the bomb's Explosion, so later changes to this
 * weapon don't reach a bomb in flight.
 */
#include "game/weapons/Grenade.h"

#include "engine/core/World.h"
#include "game/units/Movement.h"
#include "game/weapons/Explosion.h"

namespace game {

RAGTAG_REGISTER(Grenade);
void Grenade::Reflect(engine::ComponentBuilder<Grenade>& r) {
    r.base<ThrowWeapon>()
        .field("objSpawn", &Grenade::objSpawn)
        .field("durationExplode", &Grenade::durationExplode)
        .field("bombSpeed", &Grenade::bombSpeed)
        .field("radius", &Grenade::radius)
        .check([](const Grenade& g, engine::ContentCheck& c) {
            if (!g.objSpawn) c.Fail("objSpawn", "a grenadier needs its bomb");
            const engine::Entity& root = g.objSpawn.tpl->root();
            if (!root.GetComponent<Explosion>() || !root.GetComponent<engine::Rigidbody>())
                c.Fail("objSpawn", "the bomb's root needs an Explosion and a Rigidbody");
            // The negated test also turns away NaN, which fails every comparison; zero passes.
            if (!(g.radius >= 0)) c.Fail("radius", "a blast radius cannot be below zero");
        });
}

void Grenade::WhenLaunch() {
    if (!objSpawn || !targetHit) return;
    engine::Entity* bomb = engine::Instantiate(*objSpawn.tpl, targetHit->transform().position(),
                                               engine::Quat::identity());
    if (auto* body = bomb->GetComponent<engine::Rigidbody>()) body->setVelocity(vo);
    Explosion* explosion = bomb->GetComponent<Explosion>();
    if (!explosion) return;
    // Thrown, not homing: physics alone carries it, so bombSpeed goes unused.
    explosion->speed = bombSpeed;
    explosion->radius = radius;
    explosion->knockbackForce = knockbackForce;
    explosion->damage = weaponDamage;
    explosion->isBigExplosion = false;
    // Runs apart from the flight: with the default throwDuration of 1, a fuse of 3 outlasts the
    // planned arc by two seconds.
    explosion->durationExplode = durationExplode;
    // An Explosion homes unless told otherwise, so a thrown one has to switch that off.
    explosion->isHoming = false;
    if (stats) explosion->currTeam = TeamName(stats->currTeam);
    if (stats) explosion->sourceTally = stats->tally;
}

}  // namespace game
