/*
 * Wounds a unit through its own health and death path, without a push, and hangs a short-lived
 * effect over its hip.
 */
#include "game/weapons/AbilityEffects.h"

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "game/units/Movement.h"

namespace game {

void WoundDirectly(Movement& unit, float damage, int by) {
    unit.Wound(damage, by);
}

engine::Entity* ShowAboveHip(const engine::TemplateRef& effect, Movement& unit, float lifetime) {
    if (!effect || !unit.hip) return nullptr;
    engine::Transform& hip = unit.hip->transform();
    engine::Entity* shown = engine::Instantiate(*effect.tpl);
    shown->transform().SetParent(&hip, true);
    engine::Vec3 at = hip.position();
    // World height 3, not an offset: over a hip at height 1 it starts 2 above, then follows the
    // hip.
    shown->transform().setPosition({at.x, 3, at.z});
    engine::Destroy(shown, lifetime);
    return shown;
}

}  // namespace game
