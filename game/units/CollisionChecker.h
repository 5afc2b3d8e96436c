#pragma once
// The edge of the battlefield: a trigger volume around it. A unit with any part outside it is
// out of the fight for good (dead, and hidden); anything else that leaves is hidden.
#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace game {

class CollisionChecker : public engine::Component {
    RAGTAG_COMPONENT(CollisionChecker)
public:
    void OnTriggerExit(engine::Collider& other) override;
};

}  // namespace game
