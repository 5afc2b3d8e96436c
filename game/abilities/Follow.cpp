/*
 * Without a target the entity stays where it is; only position is written, so its rotation is
 * untouched.
 */
#include "game/abilities/Follow.h"

namespace game {

RAGTAG_REGISTER(Follow);
void Follow::Reflect(engine::ComponentBuilder<Follow>& r) {
    r.field("target", &Follow::target).field("offset", &Follow::offset);
}

void Follow::LateUpdate() {
    if (target) transform().setPosition(target->transform().position() + offset);
}

}  // namespace game
