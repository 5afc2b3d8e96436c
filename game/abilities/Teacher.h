#pragma once
// The teacher's rage: once its health falls below a share of its full health, the unit walks
// harder and its weapon hits harder, faster and further, and an aura lights up. Once only,
// and never undone.
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Registry.h"

namespace game {

class Movement;
class Weapon;

class Teacher : public engine::Component {
    RAGTAG_COMPONENT(Teacher)
public:
    void Start() override;
    void Update() override;

    engine::Ref<Weapon> wp;          // the unit's melee weapon
    engine::Ref<Movement> movement;  // the unit
    engine::Ref<engine::Entity> auraEffect;
    float rageSpeedMpy = 1.1f;
    float weaponDamageMpy = 1.25f;
    float cooldownDurationMpy = 0.75f;
    float knockbackMpy = 1.5f;
    float rageThreshold = 0.35f;  // share of full health below which the rage starts

private:
    bool isRage = false;
};

}  // namespace game
