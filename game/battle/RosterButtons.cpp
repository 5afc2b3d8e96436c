#include "game/battle/RosterButtons.h"

#include <algorithm>
#include <cmath>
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
        .field("selectedFrame", &RosterButtons::selectedFrame)
        .field("selectedMargin", &RosterButtons::selectedMargin)
        .field("buttonGap", &RosterButtons::buttonGap)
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
    for (std::size_t i = 0; i < count; ++i) {
        const engine::TemplateRef& unit = battle->_prefabs[i];
        engine::Entity* button = engine::Instantiate(*buttonTemplate.tpl, &transform());
        button->name = "UnitButton" + std::to_string(i);
        buttons_.emplace_back(button);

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
    const engine::Entity& root = buttonTemplate.tpl->root();
    if (const engine::UIRect* r = root.GetComponent<engine::UIRect>()) templateSize_ = r->size;
    templateY_ = root.transform().localPosition().y;
    Arrange();
}

void RosterButtons::LateUpdate() {
    // The window may have been resized or turned since the last frame.
    Arrange();
}

void RosterButtons::Arrange() {
    const std::size_t count = buttons_.size();
    if (!count) return;
    const std::size_t perRow = columns > 0 ? static_cast<std::size_t>(columns) : count;
    float across = spacing;
    engine::Vec2 size = templateSize_;
    const engine::UIRect* own = entity().GetComponent<engine::UIRect>();
    const bool portrait = engine::Canvas::IsPortrait();
    float width = 0;
    if (buttonGap > 0 && own && !portrait) {
        const engine::Rect r = own->rect();
        const engine::Vec3 s = transform().lossyScale();
        width = s.x != 0 ? (r.max.x - r.min.x) / std::fabs(s.x) : 0;
        across = width / static_cast<float>(perRow);
        size.x = std::max(0.0f, across - buttonGap);
    }
    // Only a new width or a turn of the screen moves the buttons again.
    if (arranged_ && width == arrangedWidth_ && portrait == arrangedPortrait_) return;
    arranged_ = true;
    arrangedWidth_ = width;
    arrangedPortrait_ = portrait;
    for (std::size_t i = 0; i < count; ++i) {
        engine::Entity* button = buttons_[i].get();
        if (!button) continue;
        const engine::Vec2 at2 = GridPosition(i, count, perRow, across, rowSpacing);
        const engine::Vec3 at = button->transform().localPosition();
        button->transform().setLocalPosition({at2.x, templateY_ + at2.y, at.z});
        engine::UIRect* r = button->GetComponent<engine::UIRect>();
        if (!r) continue;
        r->size = size;
        // The portrait grid is an offset from the landscape place, so that either applies
        // as the window turns.
        if (portraitColumns > 0) {
            const engine::Vec2 p = GridPosition(i, count, static_cast<std::size_t>(portraitColumns),
                                                portraitSpacing, portraitRowSpacing);
            if (!r->portrait) {
                r->portrait = true;
                r->portraitAnchor = r->anchor;
                r->portraitPivot = r->pivot;
                r->portraitSize = templateSize_;
            }
            r->portraitOffset = p - at2;
        }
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
    if (!rect || !frame) return;
    const engine::Vec2 margin{2 * selectedMargin, 2 * selectedMargin};
    frame->size = rect->size + margin;
    // In the portrait grid too: the same place and size as the button's, a margin larger.
    frame->portrait = rect->portrait;
    frame->portraitAnchor = rect->portraitAnchor;
    frame->portraitPivot = rect->portraitPivot;
    frame->portraitSize = rect->portraitSize + margin;
    frame->portraitOffset = rect->portraitOffset;
    frame->portraitScale = rect->portraitScale;
}

}  // namespace game
