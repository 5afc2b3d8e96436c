#include "game/battle/RosterButtons.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/render/Pictures.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/units/UnitInfo.h"
#include "game/weapons/WeaponParent.h"

namespace game {

RAGTAG_REGISTER(UnitInfo);
void UnitInfo::Reflect(engine::ComponentBuilder<UnitInfo>& r) {
    r.field("displayName", &UnitInfo::displayName)
        .field("description", &UnitInfo::description)
        .field("ability", &UnitInfo::ability);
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

engine::Entity* FindPath(engine::Entity* e, const std::string& path) {
    std::size_t at = 0;
    while (e && at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        e = e->FindChild(
            path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return e;
}

void SetLabel(engine::Entity* parent, const char* child, const std::string& text) {
    engine::Entity* e = parent ? FindPath(parent, child) : nullptr;
    engine::Label* label = e ? e->GetComponent<engine::Label>() : nullptr;
    if (label) label->text = text;
}

// The unit as the battle draws it (its template's own renderers, whatever they wear), in the
// blue side's colour.
}  // namespace

int UnitPicture(const engine::TemplateRef& unit) {
    engine::Entity& stored = unit.tpl->root();
    const Movement* stats = stored.GetComponent<Movement>();
    engine::MeshRenderer* body = stats ? stats->smr.get() : nullptr;
    std::vector<engine::Material> materials;
    if (body) {
        materials = body->materials;
        if (!materials.empty()) materials[0] = stats->team1;
    }
    return engine::Pictures::Request(stored, body, std::move(materials), stored.name);
}

namespace {

std::string Seconds(float s) {
    return engine::FormatFloat(std::round(s * 100) / 100) + " s";
}

const char* TargetRule(Target t) {
    switch (t) {
        case Target::Closest:
            return "the closest enemy";
        case Target::Furthest:
            return "the furthest enemy";
        case Target::Random:
            return "a random enemy";
        case Target::All:
            return "every enemy in turn";
    }
    return "";
}

const char* RangeClass(Range r) {
    switch (r) {
        case Range::Melee:
            return "melee";
        case Range::Medium:
            return "medium";
        case Range::Long:
            return "long";
    }
    return "";
}

}  // namespace

UnitCardText DescribeUnit(const engine::Entity& root) {
    UnitCardText t;
    const UnitInfo* info = root.GetComponent<UnitInfo>();
    const Movement* m = root.GetComponent<Movement>();
    const WeaponParent* w = m ? m->weaponScript.get() : nullptr;
    t.name = info && !info->displayName.empty() ? info->displayName : root.name;
    t.description = info ? info->description : "";
    if (m) {
        t.health = "Health: " + engine::FormatFloat(m->health);
        t.range = "Range: " + engine::FormatFloat(m->minimumCombatDistance) + " m (" +
                  RangeClass(m->rangeAttack) + ")";
        t.speed = "Walking speed: " + engine::FormatFloat(m->moveSpeed);
        t.targets = std::string("Targets: ") + TargetRule(m->GetTarget);
    }
    if (w) {
        t.damage = "Damage: " + engine::FormatFloat(w->weaponDamage);
        t.interval = "Attacks every " + Seconds(w->CooldownDuration);
    }
    t.ability = "Special: " + (info && !info->ability.empty() ? info->ability : "none");
    return t;
}

void RosterButtons::ShowPicture(engine::Entity& button, std::size_t i) {
    engine::Entity* e = button.FindChild("Picture");
    engine::Image* image = e ? e->GetComponent<engine::Image>() : nullptr;
    // A unit of the player's own is drawn from its look, which units differing in their
    // numbers alone share.
    engine::TemplateRef unit = battle->_prefabs[i];
    if (const CustomUnit* own = battle->CustomAt(static_cast<int>(i)))
        if (const engine::Template* look = CustomUnitLook(*own)) unit = {look, look->path()};
    pictures_[i] = image && image->sprite == "picture" ? UnitPicture(unit) : -1;
    if (image && image->sprite == "picture") image->picture = pictures_[i];
}

RAGTAG_REGISTER(RosterButtons);
void RosterButtons::Reflect(engine::ComponentBuilder<RosterButtons>& r) {
    r.field("battle", &RosterButtons::battle)
        .field("buttonTemplate", &RosterButtons::buttonTemplate)
        .field("spacing", &RosterButtons::spacing)
        .field("columns", &RosterButtons::columns)
        .field("rowSpacing", &RosterButtons::rowSpacing)
        .field("rows", &RosterButtons::rows)
        .field("selectedFrame", &RosterButtons::selectedFrame)
        .field("selectedMargin", &RosterButtons::selectedMargin)
        .field("buttonGap", &RosterButtons::buttonGap)
        .field("portraitColumns", &RosterButtons::portraitColumns)
        .field("portraitSpacing", &RosterButtons::portraitSpacing)
        .field("portraitRowSpacing", &RosterButtons::portraitRowSpacing)
        .field("portraitRows", &RosterButtons::portraitRows)
        .field("unitCard", &RosterButtons::unitCard)
        .field("moreBefore", &RosterButtons::moreBefore)
        .field("moreAfter", &RosterButtons::moreAfter)
        .op("ScrollTo", &RosterButtons::ScrollTo)
        .runtime("shownCard", &RosterButtons::shownCard_)
        .runtime("scrollFirst", &RosterButtons::first_)
        .op("CloseUnitCard", &RosterButtons::CloseUnitCard)
        .op("ShowUnitCard", &RosterButtons::ShowUnitCard)
        .check([](const RosterButtons& b, engine::ContentCheck& c) {
            if (!b.battle) c.Fail("battle", "names no battle controller");
            if (!b.buttonTemplate)
                c.Fail("buttonTemplate", "needs a button template");
            else if (!b.buttonTemplate.tpl->root().GetComponent<engine::Button>())
                c.Fail("buttonTemplate", b.buttonTemplate.path + " has no Button at its root");
            if (b.rows < 0 || b.portraitRows < 0) c.Fail("rows", "cannot be below 0");
            if (b.spacing <= 0) c.Fail("spacing", "must be above 0");
        });
}

void RosterButtons::Start() {
    if (!battle || !buttonTemplate) return;
    const engine::Entity& root = buttonTemplate.tpl->root();
    if (const engine::UIRect* r = root.GetComponent<engine::UIRect>()) templateSize_ = r->size;
    templateY_ = root.transform().localPosition().y;
    for (std::size_t i = 0; i < battle->_prefabs.size(); ++i) AddButton(i);
    if (unitCard) unitCard->SetActive(false);
    Arrange();
}

void RosterButtons::AddButton(std::size_t i) {
    engine::Entity* button = engine::Instantiate(*buttonTemplate.tpl, &transform());
    button->name = "UnitButton" + std::to_string(i);
    buttons_.emplace_back(button);
    prices_.push_back(0);
    pictures_.push_back(-1);
    shown_.push_back(nullptr);
    if (engine::Entity* p = button->FindChild("Price"))
        if (auto* l = p->GetComponent<engine::Label>()) priceColor_ = l->color;
    if (engine::Entity* info = button->FindChild("Info")) info->SetActive(false);
    FillButton(i);

    engine::Ref<RosterButtons> self = this;
    const int index = static_cast<int>(i);
    auto* b = button->GetComponent<engine::Button>();
    b->AddListener([self, index] {
        if (self) self->Clicked(index);
    });
    b->AddLongPressListener([self, index] {
        if (self) self->ShowUnitCard(index);
    });
}

void RosterButtons::FillButton(std::size_t i) {
    const engine::TemplateRef& unit = battle->_prefabs[i];
    engine::Entity* button = buttons_[i].get();
    if (!button) return;
    const engine::Entity& stored = unit.tpl->root();
    const UnitCardText text = DescribeUnit(stored);
    const Movement* stats = stored.GetComponent<Movement>();
    SetLabel(button, "Name", text.name);
    SetLabel(button, "Price", stats ? engine::FormatFloat(stats->price) : "");
    SetLabel(button, "Description", text.description);
    prices_[i] = stats ? stats->price : 0;
    shown_[i] = unit.tpl;
    ShowPicture(*button, i);
}

void RosterButtons::Refresh() {
    if (!battle || !buttonTemplate) return;
    for (std::size_t i = 0; i < buttons_.size() && i < battle->_prefabs.size(); ++i)
        if (shown_[i] != battle->_prefabs[i].tpl) FillButton(i);
    const std::size_t before = buttons_.size();
    for (std::size_t i = before; i < battle->_prefabs.size(); ++i) AddButton(i);
    if (buttons_.size() != before || Listed() != listed_) {
        arranged_ = false;
        Arrange();
    }
}

std::vector<std::size_t> RosterButtons::Listed() const {
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (!battle || battle->InRoster(static_cast<int>(i))) listed.push_back(i);
    return listed;
}

void RosterButtons::Clicked(int index) {
    // With the mouse, the card's "Info" corner asks about the unit instead of choosing it.
    engine::Entity* button = buttons_[static_cast<std::size_t>(index)].get();
    engine::Entity* info = button ? button->FindChild("Info") : nullptr;
    if (info && info->activeInHierarchy() &&
        engine::UI::RectOf(*info).contains(
            engine::Canvas::ScreenToReference(engine::Input::pointerPosition()))) {
        ShowUnitCard(index);
        return;
    }
    if (battle) battle->SetCurrentPlaceableObject(index);
}

void RosterButtons::ShowUnitCard(int index) {
    if (!battle || !battle->InRoster(index) || !unitCard) index = -1;
    shownCard_ = index;
    if (!unitCard) return;
    unitCard->SetActive(index >= 0);
    if (index < 0) return;
    const engine::TemplateRef& unit = battle->_prefabs[static_cast<std::size_t>(index)];
    const UnitCardText t = DescribeUnit(unit.tpl->root());
    engine::Entity* card = unitCard.get();
    SetLabel(card, "Panel/Name", t.name);
    SetLabel(card, "Panel/Description", t.description);
    SetLabel(card, "Panel/Health", t.health);
    SetLabel(card, "Panel/Damage", t.damage);
    SetLabel(card, "Panel/Interval", t.interval);
    SetLabel(card, "Panel/Range", t.range);
    SetLabel(card, "Panel/Speed", t.speed);
    SetLabel(card, "Panel/Targets", t.targets);
    SetLabel(card, "Panel/Ability", t.ability);
    if (engine::Entity* p = FindPath(card, "Panel/Picture"))
        if (auto* img = p->GetComponent<engine::Image>())
            img->picture = pictures_.size() > static_cast<std::size_t>(index)
                               ? pictures_[static_cast<std::size_t>(index)]
                               : -1;
}

void RosterButtons::ScrollTo(int roster) {
    if (roster < 0 || static_cast<std::size_t>(roster) >= buttons_.size()) return;
    Arrange();
    // Its place among the cards on the roster (a deleted unit's takes none).
    const auto place = std::find(listed_.begin(), listed_.end(), static_cast<std::size_t>(roster));
    if (place == listed_.end()) return;
    const int index = static_cast<int>(place - listed_.begin());
    const bool portrait = engine::Canvas::IsPortrait();
    const std::size_t count = listed_.size();
    int at = 0, window = 1;
    if (portrait && portraitColumns > 0) {
        at = index / portraitColumns;
        const int gridRows = static_cast<int>((count + portraitColumns - 1) / portraitColumns);
        window = gridRows - steps_ + 1;
    } else if (rows > 0) {
        const int perRow = static_cast<int>((count + rows - 1) / rows);
        at = index % perRow;
        window = perRow - steps_ + 1;
    } else {
        return;  // everything on show
    }
    if (at < first_) first_ = at;
    if (at >= first_ + window) first_ = at - window + 1;
    Arrange();
}

void RosterButtons::LateUpdate() {
    // The window may have been resized or turned since the last frame.
    Arrange();
}

void RosterButtons::Arrange() {
    // The cards of the roster's entries, a deleted unit's left out of the grid.
    std::vector<std::size_t> listed = Listed();
    if (listed != listed_) {
        listed_ = std::move(listed);
        arranged_ = false;
    }
    const std::size_t count = listed_.size();
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i] && buttons_[i]->activeSelf() &&
            !std::binary_search(listed_.begin(), listed_.end(), i))
            buttons_[i]->SetActive(false);
    if (!count) return;
    const bool portrait = engine::Canvas::IsPortrait();
    const engine::UIRect* own = entity().GetComponent<engine::UIRect>();
    float width = 0;
    if (own && !portrait) {
        const engine::Rect r = own->rect();
        const engine::Vec3 s = transform().lossyScale();
        width = s.x != 0 ? (r.max.x - r.min.x) / std::fabs(s.x) : 0;
    }
    // The grid of this arrangement and the window of it on show.
    std::size_t perRow = columns > 0 ? static_cast<std::size_t>(columns) : count;
    std::size_t shownColumns = perRow, shownRows = 0;
    if (rows > 0) perRow = (count + static_cast<std::size_t>(rows) - 1) / rows;
    std::size_t gridRows = (count + perRow - 1) / perRow;
    float across = spacing;
    engine::Vec2 size = templateSize_;
    if (rows > 0 && width > 0) {
        shownColumns =
            std::clamp<std::size_t>(static_cast<std::size_t>(width / spacing), 1, perRow);
    } else {
        shownColumns = perRow;
    }
    if (buttonGap > 0 && width > 0) {
        across = width / static_cast<float>(shownColumns);
        size.x = std::max(0.0f, across - buttonGap);
    }
    shownRows = gridRows;
    if (portrait && portraitColumns > 0) {
        perRow = static_cast<std::size_t>(portraitColumns);
        gridRows = (count + perRow - 1) / perRow;
        shownColumns = perRow;
        shownRows = portraitRows > 0 ? std::min<std::size_t>(gridRows, portraitRows) : gridRows;
        steps_ = static_cast<int>(gridRows - shownRows) + 1;
    } else {
        const std::size_t gridColumns = rows > 0 ? perRow : shownColumns;
        steps_ = static_cast<int>(gridColumns - std::min(gridColumns, shownColumns)) + 1;
    }
    first_ = std::clamp(first_, 0, steps_ - 1);
    across_ = across;

    // Only a new width, a turn of the screen or a scroll moves the buttons again.
    if (arranged_ && width == arrangedWidth_ && portrait == arrangedPortrait_ &&
        first_ == arrangedFirst_)
        return;
    if (arranged_ && portrait != arrangedPortrait_) first_ = 0;  // a turn starts at the top
    arranged_ = true;
    arrangedWidth_ = width;
    arrangedPortrait_ = portrait;
    arrangedFirst_ = first_;
    const std::size_t first = static_cast<std::size_t>(first_);
    for (std::size_t i = 0; i < count; ++i) {
        engine::Entity* button = buttons_[listed_[i]].get();
        if (!button) continue;
        // Landscape: the columns of the window; a scrolled grid keeps its columns' places.
        engine::Vec2 at2;
        bool shown = true;
        const std::size_t landPerRow =
            rows > 0 ? (count + static_cast<std::size_t>(rows) - 1) / rows
                     : (columns > 0 ? static_cast<std::size_t>(columns) : count);
        if (rows > 0) {
            const std::size_t col = i % landPerRow, row = i / landPerRow;
            const std::size_t landRows = (count + landPerRow - 1) / landPerRow;
            const std::size_t window = std::min(shownColumns, landPerRow);
            at2 = {(static_cast<float>(col) - static_cast<float>(portrait ? 0 : first) -
                    static_cast<float>(window - 1) / 2) *
                       across,
                   (static_cast<float>(landRows - 1) / 2 - static_cast<float>(row)) * rowSpacing};
            if (!portrait) shown = col >= first && col < first + window;
        } else {
            at2 = GridPosition(i, count, landPerRow, across, rowSpacing);
        }
        const engine::Vec3 at = button->transform().localPosition();
        button->transform().setLocalPosition({at2.x, templateY_ + at2.y, at.z});
        engine::UIRect* r = button->GetComponent<engine::UIRect>();
        if (r) {
            r->size = size;
            // The portrait grid is an offset from the landscape place, so that either applies
            // as the window turns.
            if (portraitColumns > 0) {
                const std::size_t pc = static_cast<std::size_t>(portraitColumns);
                engine::Vec2 p = GridPosition(i, count, pc, portraitSpacing, portraitRowSpacing);
                const std::size_t row = i / pc;
                // The rows on show centred; the rest scrolled away.
                p.y += (static_cast<float>(portrait ? first : 0) -
                        (static_cast<float>(gridRows) - static_cast<float>(shownRows)) / 2) *
                       portraitRowSpacing;
                if (portrait) shown = row >= first && row < first + shownRows;
                if (!r->portrait) {
                    r->portrait = true;
                    r->portraitAnchor = r->anchor;
                    r->portraitPivot = r->pivot;
                    r->portraitSize = templateSize_;
                }
                r->portraitOffset = p - at2;
            }
        }
        if (button->activeSelf() != shown) button->SetActive(shown);
    }
}

void RosterButtons::FollowDrag() {
    const engine::DragScroll* drag = entity().GetComponent<engine::DragScroll>();
    const bool now = drag && drag->enabled() && drag->isDragging();
    if (now && !dragging_) dragBase_ = first_;
    dragging_ = now;
    if (!now || steps_ <= 1) return;
    // A card's width of drag moves the window by one column (one row upright); dragging
    // towards the start shows what comes after.
    const bool portrait = engine::Canvas::IsPortrait();
    const float step = portrait ? portraitRowSpacing : across_;
    if (step <= 0) return;
    const float moved = portrait ? drag->dragged().y : -drag->dragged().x;
    first_ = std::clamp(dragBase_ + static_cast<int>(std::lround(moved / step)), 0, steps_ - 1);
}

void RosterButtons::Update() {
    // The unit card belongs to planning: a battle that starts closes it.
    if (shownCard_ >= 0 && battle && !battle->isPlacing) CloseUnitCard();
    FollowDrag();
    // Greyed while the money does not reach: the picture loses its colour, the card dims.
    const float money = battle ? battle->CurrentMoney() : 0;
    const engine::InputSystem* input = engine::World::Current().system<engine::InputSystem>();
    const bool mouse = input && input->mousePresent();
    for (std::size_t i = 0; i < buttons_.size() && i < prices_.size(); ++i) {
        engine::Entity* button = buttons_[i].get();
        if (!button) continue;
        const bool affordable = prices_[i] <= money;
        if (auto* img = button->GetComponent<engine::Image>())
            img->color = affordable ? engine::Color{1, 1, 1, img->color.a}
                                    : engine::Color{0.55f, 0.55f, 0.6f, img->color.a};
        if (engine::Entity* p = button->FindChild("Picture"))
            if (auto* img = p->GetComponent<engine::Image>()) img->saturation = affordable ? 1 : 0;
        if (engine::Entity* p = button->FindChild("Price"))
            if (auto* l = p->GetComponent<engine::Label>())
                l->color =
                    affordable ? priceColor_ : engine::Color{0.75f, 0.75f, 0.78f, priceColor_.a};
        // The mouse's way to the unit card shows on the card under it.
        if (engine::Entity* info = button->FindChild("Info")) {
            const auto* b = button->GetComponent<engine::Button>();
            const bool show = mouse && b && b->isHovered();
            if (info->activeSelf() != show) info->SetActive(show);
        }
    }
    // Arrows where more cards wait, pointing the way the roster scrolls in this arrangement.
    const bool upright = engine::Canvas::IsPortrait();
    const bool before = first_ > 0, after = first_ < steps_ - 1;
    if (moreBefore && moreBefore->activeSelf() != before) moreBefore->SetActive(before);
    if (moreAfter && moreAfter->activeSelf() != after) moreAfter->SetActive(after);
    if (moreBefore)
        if (auto* l = moreBefore->GetComponent<engine::Label>())
            l->text = upright ? "\u2191" : "\u2190";
    if (moreAfter)
        if (auto* l = moreAfter->GetComponent<engine::Label>())
            l->text = upright ? "\u2193" : "\u2192";
    if (!selectedFrame) return;
    const int chosen = battle ? battle->ChosenIndex() : -1;
    const engine::Entity* button = chosen >= 0 && static_cast<std::size_t>(chosen) < buttons_.size()
                                       ? buttons_[static_cast<std::size_t>(chosen)].get()
                                       : nullptr;
    if (button && !button->activeSelf()) button = nullptr;  // scrolled out of the window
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
