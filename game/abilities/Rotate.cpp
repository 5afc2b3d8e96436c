/*
 * Start replaces any angle from content with the entity's own; Update then advances only y, by 2
 * degrees for a 0.02-second frame.
 */
#include "game/abilities/Rotate.h"

#include "engine/core/Entity.h"
#include "engine/core/Time.h"

namespace game {

RAGTAG_REGISTER(Rotate);
void Rotate::Reflect(engine::ComponentBuilder<Rotate>& r) {
    r.field("angle", &Rotate::angle);
}

void Rotate::Start() {
    angle = transform().eulerAngles();
}

void Rotate::Update() {
    angle.y += DEGREES_PER_SECOND * engine::Time::deltaTime();
    transform().setEulerAngles(angle);
}

}  // namespace game
