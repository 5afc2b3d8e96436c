#pragma once
// Keeps an effect with a moving body part: the entity is put at the target's position plus an
// offset after every frame's movement. A unit's root stays where it was placed while its body
// walks off, so effects that belong on the body (bubbles, an aura) follow the hip this way.
#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace game {

class Follow : public engine::Component {
    RAGTAG_COMPONENT(Follow)
public:
    void LateUpdate() override;

    engine::Ref<engine::Entity> target;
    engine::Vec3 offset;  // world space
};

}  // namespace game
