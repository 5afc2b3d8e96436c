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
        .field("selectedFrame", &RosterButtons::selectedFrame)
        .field("selectedMargin", &RosterButtons::selectedMargin)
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
    const std::size_t rows = perRow ? (count + perRow - 1) / perRow : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const engine::TemplateRef& unit = battle->_prefabs[i];
        engine::Entity* button = engine::Instantiate(*buttonTemplate.tpl, &transform());
        button->name = "UnitButton" + std::to_string(i);
        // Each row centred; a short last row too.
        const std::size_t row = i / perRow, inRow = std::min(perRow, count - row * perRow);
        const float x =
            (static_cast<float>(i % perRow) - static_cast<float>(inRow - 1) / 2) * spacing;
        const float y = (static_cast<float>(rows - 1) / 2 - static_cast<float>(row)) * rowSpacing;
        engine::Vec3 at = button->transform().localPosition();
        button->transform().setLocalPosition({x, at.y + y, at.z});

        const engine::Entity& stored = unit.tpl->root();
        const UnitInfo* info = stored.GetComponent<UnitInfo>();
        const Movement* stats = stored.GetComponent<Movement>();
        SetLabel(*button, "Name",
                 info && !info->displayName.empty() ? info->displayName : stored.name);
        SetLabel(*button, "Price", stats ? engine::FormatFloat(stats->price) : "");
        SetLabel(*button, "Description", info ? info->description : "");

        buttons_.emplace_back(button);

        engine::Ref<BattleSystem> controller = battle;
        const int index = static_cast<int>(i);
        button->GetComponent<engine::Button>()->AddListener([controller, index] {
            if (controller) controller->SetCurrentPlaceableObject(index);
        });
    }
}

void RosterButtons::Update() {
    if (!selectedFrame) return;
    const int chosen = battle ? battle->ChosenIndex() : -1;
    const engine::Entity* button = chosen >= 0 && static_cast<std::size_t>(chosen) < buttons_.size()
                                       ? buttons_[static_cast<std::size_t>(chosen)].get()
                                       : nullptr;
    selectedFrame->SetActive(button != nullptr);
    if (!button) return;
    // Followed every frame, so that a button laid out anew keeps its frame.
    selectedFrame->transform().setLocalPosition(button->transform().localPosition());
    selectedFrame->transform().setLocalScale(button->transform().localScale());
    const auto* rect = button->GetComponent<engine::UIRect>();
    auto* frame = selectedFrame->GetComponent<engine::UIRect>();
    if (rect && frame)
        frame->size = {rect->size.x + 2 * selectedMargin, rect->size.y + 2 * selectedMargin};
}

}  // namespace game
