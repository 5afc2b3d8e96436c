#pragma once
// The base of weapons that throw something at the target instead of hitting with what is in
// the hand: each throw flies on a ballistic arc that reaches the target's hip after
// throwDuration seconds. The kinds (Spear, Grenade) make the projectile in WhenLaunch().
#include "engine/core/Math.h"
#include "game/weapons/WeaponParent.h"

namespace game {

class ThrowWeapon : public WeaponParent {
    RAGTAG_COMPONENT(ThrowWeapon)
public:
    void Start() override;
    void Update() override;
    void WhenAttack() override;

    // The throw: aims at the target's hip from the launch point, hides the hand model and
    // makes the projectile of the kind.
    void LaunchProjectile();
    // Launch velocity that carries a body moved only by gravity from origin to target in
    // `time` seconds. A time that is not above zero has no such velocity: the zero vector.
    static engine::Vec3 CalculateVelocity(engine::Vec3 target, engine::Vec3 origin, float time);

protected:
    virtual void WhenLaunch() {}

    engine::Vec3 vo;  // launch velocity of the latest throw

public:
    // The projectile as the hand holds it: shown again once the throw is nearly ready.
    engine::Ref<engine::Entity> objectOnHand;
    float throwDuration = 1;  // planned flight time, seconds

protected:
    // Share of the cooldown after which the hand model shows again.
    static constexpr float SHOW_ON_HAND = 0.8f;
};

}  // namespace game
