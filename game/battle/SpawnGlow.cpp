/*
 * Pulses the glow of units while armies are being placed and puts it out when the battle starts.
 * Each frame Update looks up when a pulsing unit was first seen, kept in placedAt_, and turns the
 * time since then into a brightness that SetGlow writes to its materials. glowing_ makes the
 * switch-off run once.
 */
#include "game/battle/SpawnGlow.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/render/MeshRenderer.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "game/units/Movement.h"

namespace game {

RAGTAG_REGISTER(SpawnGlow);
void SpawnGlow::Reflect(engine::ComponentBuilder<SpawnGlow>& r) {
    r.field("battle", &SpawnGlow::battle)
        .field("period", &SpawnGlow::period)
        .field("strength", &SpawnGlow::strength);
}

void SpawnGlow::SetGlow(Movement& unit, float glow) {
    if (!unit.smr) return;
    for (engine::Material& m : unit.smr->materials) m.glow = glow;
}

void SpawnGlow::Update() {
    if (!battle) return;
    const Database* db = Database::Instance();
    const bool both = db && db->IsSandbox;
    if (!battle->isPlacing) {
        // The battle has started: every glow goes out, once.
        if (glowing_) {
            for (const auto* team : {&battle->Team1Stats, &battle->Team2Stats})
                for (const engine::Ref<Movement>& unit : *team)
                    if (unit) SetGlow(*unit, 0);
            placedAt_.clear();
            glowing_ = false;
        }
        return;
    }
    glowing_ = true;
    const float now = engine::Time::time();
    // Rebuilt from the armies each frame, so a unit gone from the lists loses its entry; the
    // pointers are only keys and are never followed.
    std::unordered_map<const Movement*, float> still;
    auto pulse = [&](Movement& unit) {
        auto found = placedAt_.find(&unit);
        const float since = found == placedAt_.end() ? now : found->second;
        still[&unit] = since;
        // With period 1.2, a unit placed 0.6 s ago has phase 0.5 and wave 1, the full strength.
        // The floor of 0.05 keeps a zero period from dividing by zero.
        const float phase = (now - since) / std::max(0.05f, period);
        const float wave = 0.5f - 0.5f * std::cos(phase * 6.2831853f);
        SetGlow(unit, strength * wave);
    };
    for (const engine::Ref<Movement>& unit : battle->Team1Stats)
        if (unit) pulse(*unit);
    for (const engine::Ref<Movement>& unit : battle->Team2Stats)
        if (unit) {
            if (both)
                pulse(*unit);
            else
                SetGlow(*unit, 0);
        }
    placedAt_.swap(still);
}

}  // namespace game
