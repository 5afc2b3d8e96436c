#pragma once
// The cat-and-dog thrower's ability: each use lets loose a homing bomb, a cat or a dog with
// even odds, that chases the target's hip and bursts like any bomb.
#include "game/weapons/WeaponParent.h"

namespace game {

class MiawAug : public WeaponParent {
    RAGTAG_COMPONENT(MiawAug)
public:
    void Start() override;
    void Update() override;
    void WhenAttack() override;

    engine::TemplateRef cat;  // bomb templates; their roots carry an Explosion
    engine::TemplateRef dog;
    float durationExplode = 3;  // handed to the bomb
    float bombSpeed = 3;
    float radius = 5;
};

}  // namespace game
