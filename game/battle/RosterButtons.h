#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace game {

class BattleSystem;

// Builds the planning panel's unit buttons from the battle's roster: one copy of
// buttonTemplate per roster entry, named "UnitButton<i>", in a centred row, showing the unit's
// name, price and description and choosing it when clicked. Adding a unit to the roster is
// therefore only a content change.
class RosterButtons : public engine::Component {
    RAGTAG_COMPONENT(RosterButtons)
public:
    void Start() override;
    // Marks the chosen unit's button.
    void Update() override;
    void LateUpdate() override;

    engine::Ref<BattleSystem> battle;
    // A button whose children "Name", "Price" and (optional) "Description" carry labels.
    engine::TemplateRef buttonTemplate;
    float spacing = 230;     // reference units between button centres
    int columns = 0;         // buttons per row; 0: all in one row
    float rowSpacing = 100;  // between the centres of two rows, the first on top
    // Optional: a frame behind the chosen unit's button (a child of this entity listed before
    // the buttons, so that it draws under them), a little larger than a button.
    engine::Ref<engine::Entity> selectedFrame;
    float selectedMargin = 14;  // reference units the frame stands out on each side

    // Landscape: when above 0, the columns share the rect's width (as the screen is wide),
    // each button that wide less buttonGap; spacing is then what it comes to.
    float buttonGap = 0;
    // The grid of the portrait arrangement (see UIRect::portrait); columns 0: no portrait grid.
    int portraitColumns = 0;
    float portraitSpacing = 230;
    float portraitRowSpacing = 100;

private:
    void Arrange();  // the buttons' places for the rect's present width

    std::vector<engine::Ref<engine::Entity>> buttons_;
    engine::Vec2 templateSize_{100, 100};
    float templateY_ = 0;
    bool arranged_ = false, arrangedPortrait_ = false;
    float arrangedWidth_ = 0;
};

}  // namespace game
