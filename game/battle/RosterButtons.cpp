#include "game/battle/RosterButtons.h"

#include <algorithm>
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/units/UnitInfo.h"

namespace game {

RAGTAG_REGISTER(UnitInfo);
void UnitInfo::Reflect(engine::ComponentBuilder<UnitInfo>& r) {
    r.field("displayName", &UnitInfo::displayName).field("description", &UnitInfo::description);
}

namespace {

// Where button i of count sits in a grid of perRow columns: each row centred, a short last
// row too, the first row on top.
engine::Vec2 GridPosition(std::size_t i, std::size_t count, std::size_t perRow, float spacing,
                          float rowSpacing) {
    const std::size_t rows = perRow ? (count + perRow - 1) / perRow : 0;
    const std::size_t row = i / perRow, inRow = std::min(perRow, count - row * perRow);
    return {(static_cast<float>(i % perRow) - static_cast<float>(inRow - 1) / 2) * spacing,
            (static_cast<float>(rows - 1) / 2 - static_cast<float>(row)) * rowSpacing};
}

void SetLabel(engine::Entity& button, const char* child, const std::string& text) {
    engine::Entity* e = button.FindChild(child);
    engine::Label* label = e ? e->GetComponent<engine::Label>() : nullptr;
    if (label) label->text = text;
}

}  // namespace

RAGTAG_REGISTER(RosterButtons);
void RosterButtons::Reflect(engine::ComponentBuilder<RosterButtons>& r) {
    r.field("battle", &RosterButtons::battle)
        .field("buttonTemplate", &RosterButtons::buttonTemplate)
        .field("spacing", &RosterButtons::spacing)
        .field("columns", &RosterButtons::columns)
        .field("rowSpacing", &RosterButtons::rowSpacing)
        .field("portraitColumns", &RosterButtons::portraitColumns)
        .field("portraitSpacing", &RosterButtons::portraitSpacing)
        .field("portraitRowSpacing", &RosterButtons::portraitRowSpacing)
        .check([](const RosterButtons& b, engine::ContentCheck& c) {
            if (!b.battle) c.Fail("battle", "names no battle controller");
            if (!b.buttonTemplate)
                c.Fail("buttonTemplate", "needs a button template");
            else if (!b.buttonTemplate.tpl->root().GetComponent<engine::Button>())
                c.Fail("buttonTemplate", b.buttonTemplate.path + " has no Button at its root");
        });
}

void RosterButtons::Start() {
    if (!battle || !buttonTemplate) return;
    const std::size_t count = battle->_prefabs.size();
    const std::size_t perRow = columns > 0 ? static_cast<std::size_t>(columns) : count;
    for (std::size_t i = 0; i < count; ++i) {
        const engine::TemplateRef& unit = battle->_prefabs[i];
        engine::Entity* button = engine::Instantiate(*buttonTemplate.tpl, &transform());
        button->name = "UnitButton" + std::to_string(i);
        const engine::Vec2 at2 = GridPosition(i, count, perRow, spacing, rowSpacing);
        engine::Vec3 at = button->transform().localPosition();
        button->transform().setLocalPosition({at2.x, at.y + at2.y, at.z});
        // The portrait grid is an offset from the landscape place, so that either applies
        // as the window turns without laying the buttons out again.
        if (engine::UIRect* r = button->GetComponent<engine::UIRect>(); r && portraitColumns > 0) {
            const engine::Vec2 p = GridPosition(i, count, static_cast<std::size_t>(portraitColumns),
                                                portraitSpacing, portraitRowSpacing);
            if (!r->portrait) {
                r->portrait = true;
                r->portraitAnchor = r->anchor;
                r->portraitPivot = r->pivot;
                r->portraitSize = r->size;
            }
            r->portraitOffset = r->portraitOffset + (p - at2);
        }

        const engine::Entity& stored = unit.tpl->root();
        const UnitInfo* info = stored.GetComponent<UnitInfo>();
        const Movement* stats = stored.GetComponent<Movement>();
        SetLabel(*button, "Name",
                 info && !info->displayName.empty() ? info->displayName : stored.name);
        SetLabel(*button, "Price", stats ? engine::FormatFloat(stats->price) : "");
        SetLabel(*button, "Description", info ? info->description : "");

        engine::Ref<BattleSystem> controller = battle;
        const int index = static_cast<int>(i);
        button->GetComponent<engine::Button>()->AddListener([controller, index] {
            if (controller) controller->SetCurrentPlaceableObject(index);
        });
    }
}

}  // namespace game
