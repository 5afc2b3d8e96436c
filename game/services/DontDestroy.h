#pragma once
#include "engine/core/Registry.h"
#include "game/services/Singleton.h"

namespace game {

// The keep-alive holder: a root entity that survives scene loads, and with it everything
// attached below it (the game services).
class DontDestroy : public Singleton<DontDestroy> {
    RAGTAG_COMPONENT(DontDestroy)
public:
    void Awake() override;
    // Makes e a child of the holder, keeping e's world placement.
    void AttachObject(engine::Entity& e);
};

}  // namespace game
