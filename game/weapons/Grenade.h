#pragma once
// The grenadier's weapon: each throw lobs a bomb that bursts after its fuse or on touching an
// enemy, wounding every enemy around it.
#include "engine/core/Content.h"
#include "game/weapons/ThrowWeapon.h"

namespace game {

class Grenade : public ThrowWeapon {
    RAGTAG_COMPONENT(Grenade)
public:
    engine::TemplateRef objSpawn;  // the bomb; its root carries an Explosion and a Rigidbody
    float durationExplode = 3;     // fuse, seconds
    float bombSpeed = 3;           // only a homing bomb uses it
    float radius = 5;              // of the blast

protected:
    void WhenLaunch() override;
};

}  // namespace game
