#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace engine {
class Entity;
class Template;
class DragScroll;
}  // namespace engine

namespace game {

class BattleSystem;

// What the unit card shows about a unit kind, read from its template (never written twice):
// every line as the card prints it.
struct UnitCardText {
    std::string name, description, health, damage, interval, range, speed, targets, ability;
};
UnitCardText DescribeUnit(const engine::Entity& unitRoot);
// The unit's picture (its own model in the blue side's colour); -1 when none can be had.
int UnitPicture(const engine::TemplateRef& unit);

// Builds the planning panel's unit cards from the battle's roster: one copy of buttonTemplate
// per roster entry, named "UnitButton<i>", showing the unit's picture (rendered from its own
// model in the blue side's colour), name, price and description, greyed while the money does
// not reach it, and choosing it when clicked. Adding a unit to the roster is therefore only a
// content change. When the cards do not fit, the roster shows a window of them and a drag
// (its DragScroll) moves that window; a long press, or a click on the card's "Info" corner
// with the mouse, opens the unit card.
class RosterButtons : public engine::Component {
    RAGTAG_COMPONENT(RosterButtons)
public:
    void Start() override;
    // Marks the chosen unit's card, greys what cannot be paid, follows a drag.
    void Update() override;
    void LateUpdate() override;

    // The unit card for roster entry `index` opened, or closed (-1).
    void ShowUnitCard(int index);
    void CloseUnitCard() { ShowUnitCard(-1); }
    int shownCard() const { return shownCard_; }
    // The first column (landscape) or row (portrait) on show when the roster scrolls.
    int scrollFirst() const { return first_; }
    int scrollSteps() const { return steps_; }  // how many positions the window can take
    // Scrolls the least that brings roster entry `index` into the window (what a player's
    // drag would do; scripts use it).
    void ScrollTo(int index);
    // After the roster changed (a unit of the player's own saved or deleted): new entries get
    // their card, changed ones are shown anew, a deleted one's card leaves the roster.
    void Refresh();

    engine::Ref<BattleSystem> battle;
    // A button whose children "Name", "Price" and (optional) "Description" carry labels, and
    // optional "Picture" (an Image with the sprite "picture") and "Info" (mouse only).
    engine::TemplateRef buttonTemplate;
    float spacing = 230;     // reference units between button centres (the least, with buttonGap)
    int columns = 0;         // buttons per row; 0: all in one row
    float rowSpacing = 100;  // between the centres of two rows, the first on top
    // Landscape: when above 0, the rows of the grid; it then has as many columns as the roster
    // needs and shows as many as the rect's width holds at `spacing`, the rest by a drag.
    int rows = 0;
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
    int portraitRows = 0;  // rows on show at most; more scroll by a drag (0: all)

    // Optional: shown while the window can scroll towards the roster's start or its end.
    engine::Ref<engine::Entity> moreBefore, moreAfter;

    // The unit card: a panel (inactive until opened) whose children "Panel/Name",
    // "Panel/Description", "Panel/Picture", "Panel/Health", "Panel/Damage", "Panel/Interval",
    // "Panel/Range", "Panel/Speed", "Panel/Targets" and "Panel/Ability" show the unit.
    engine::Ref<engine::Entity> unitCard;

private:
    void Arrange();  // the buttons' places for the rect's present width and the scroll
    // A child "Picture" whose Image has the sprite "picture" shows the unit rendered.
    void ShowPicture(engine::Entity& button, std::size_t index);
    void AddButton(std::size_t index);
    void FillButton(std::size_t index);
    void Clicked(int index);
    void FollowDrag();
    std::vector<std::size_t> Listed() const;  // the entries whose cards are on the roster

    std::vector<std::size_t> listed_;  // the roster's cards in grid order, as last arranged

    std::vector<engine::Ref<engine::Entity>> buttons_;
    std::vector<float> prices_;                   // of each button's unit
    std::vector<int> pictures_;                   // of each button's unit
    std::vector<const engine::Template*> shown_;  // the template each button shows
    engine::Color priceColor_;                    // the price labels' own colour, while affordable
    engine::Vec2 templateSize_{100, 100};
    float templateY_ = 0;
    bool arranged_ = false, arrangedPortrait_ = false;
    float arrangedWidth_ = 0;
    int arrangedFirst_ = -1;
    int first_ = 0, steps_ = 1;  // the scroll window's place and its number of places
    int dragBase_ = 0;           // first_ when the drag began
    bool dragging_ = false;
    float across_ = 0;  // between column centres as last arranged
    int shownCard_ = -1;
};

}  // namespace game
