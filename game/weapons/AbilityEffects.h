#pragma once
// What the area abilities and the letters share: a wound taken straight from a unit's health,
// and an effect shown over a unit's head that rides along with its hip for a while.
#include "engine/core/Entity.h"
#include "engine/core/Registry.h"

namespace game {

class Movement;

// Takes `damage` from the unit's health without any push, put down to the unit of tally `by`
// (-1: not known), then the usual death test: a unit that was alive, is now at or below zero
// and is not in standby dies.
void WoundDirectly(Movement& unit, float damage, int by);

// A copy of `effect` under the unit's hip (keeping its world placement), lifted to height 3
// above the hip and destroyed `lifetime` seconds later. Nothing without a template or a hip.
engine::Entity* ShowAboveHip(const engine::TemplateRef& effect, Movement& unit, float lifetime);

}  // namespace game
