#pragma once
// The spear thrower's weapon: each throw sends a spear that sticks in what it strikes.
#include "engine/core/Content.h"
#include "game/weapons/ThrowWeapon.h"

namespace game {

class Spear : public ThrowWeapon {
    RAGTAG_COMPONENT(Spear)
public:
    engine::TemplateRef spearObject;  // the flying spear; its root carries a Throwable

protected:
    void WhenLaunch() override;
};

}  // namespace game
