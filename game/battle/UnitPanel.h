#pragma once
#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/render/Camera.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/units/Movement.h"

namespace game {

class BattleSystem;

// A unit's panel up close: when the camera comes within showDistance of a unit in battle, or
// the player holds the pointer on one for holdSeconds, a small panel over it shows its kind, a
// health bar, its target and its kills. It follows the unit on screen and hides when the
// camera moves away (past hideDistance, or for a held unit that far beyond where it was
// held). Read in FrameUpdate: it answers while paused too.
class UnitPanel : public engine::Component {
    RAGTAG_COMPONENT(UnitPanel)
public:
    void FrameUpdate() override;

    engine::Ref<engine::Entity> panel;
    engine::Ref<engine::Label> kindText;
    engine::Ref<engine::UIRect> healthFill;
    engine::Ref<engine::Label> targetText;
    engine::Ref<engine::Label> killsText;
    engine::Ref<engine::Camera> camera;
    engine::Ref<BattleSystem> battle;
    float showDistance = 7;    // metres from the camera to the unit's hip
    float hideDistance = 9;    // a shown panel goes past this
    float holdSeconds = 0.5f;  // a held pointer picks the unit under it
    float pickRadius = 1.2f;   // metres from the pointer's ray to a unit's hip
    float lift = 1.6f;         // the panel stands this high above the hip

    // Run-time state.
    engine::Ref<Movement> shown;
    bool held = false;  // shown because the player held it, not by nearness

private:
    Movement* Nearest(engine::Vec3 from, float within) const;
    Movement* UnderPointer() const;
    void Show(Movement& unit);
    void Hide();

    float holding_ = 0;
    engine::Vec2 holdStart_;
    float heldDistance_ = 0;
    float fillWidth_ = -1;
};

}  // namespace game
