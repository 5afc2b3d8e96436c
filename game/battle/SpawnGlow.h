#pragma once
#include <unordered_map>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace game {

class BattleSystem;
class Movement;

// The spawn glow: every unit the player has placed glows while the round is planned, a slow
// pulse of its materials' glow that starts dark at its placement, until the battle starts (in
// sandbox both armies are the player's; a level's own red army never glows).
class SpawnGlow : public engine::Component {
    RAGTAG_COMPONENT(SpawnGlow)
public:
    void Update() override;

    engine::Ref<BattleSystem> battle;
    float period = 1.2f;    // seconds a pulse takes
    float strength = 0.5f;  // the glow at the pulse's height

private:
    void SetGlow(Movement& unit, float glow);
    std::unordered_map<const Movement*, float> placedAt_;  // the world's time at placement
    bool glowing_ = false;
};

}  // namespace game
