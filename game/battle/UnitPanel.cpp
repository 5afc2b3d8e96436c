/*
 * Chooses one battle unit, or none, to carry a floating panel. FrameUpdate first times a held
 * pointer, which can put the unit found by UnderPointer into shown, then tests whether the shown
 * unit may stay, and asks Nearest for another only when it may not. Show fills and places the
 * panel and Hide clears the choice, so shown carries the unit from frame to frame. Nearest,
 * UnderPointer and Show use battle or camera without a null test and rely on the check at the top
 * of FrameUpdate.
 */
#include "game/battle/UnitPanel.h"

#include <algorithm>
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UI.h"
#include "game/battle/BattleSystem.h"
#include "game/units/UnitInfo.h"

namespace game {

using engine::Vec2;
using engine::Vec3;

RAGTAG_REGISTER(UnitPanel);
void UnitPanel::Reflect(engine::ComponentBuilder<UnitPanel>& r) {
    r.field("panel", &UnitPanel::panel)
        .field("kindText", &UnitPanel::kindText)
        .field("healthFill", &UnitPanel::healthFill)
        .field("targetText", &UnitPanel::targetText)
        .field("killsText", &UnitPanel::killsText)
        .field("camera", &UnitPanel::camera)
        .field("battle", &UnitPanel::battle)
        .field("showDistance", &UnitPanel::showDistance)
        .field("hideDistance", &UnitPanel::hideDistance)
        .field("holdSeconds", &UnitPanel::holdSeconds)
        .field("pickRadius", &UnitPanel::pickRadius)
        .field("lift", &UnitPanel::lift)
        .runtime("shown", &UnitPanel::shown)
        .runtime("held", &UnitPanel::held);
}

namespace {
// A held pointer that wanders further than this (pixels) is a drag, not a hold.
constexpr float kHoldSlop = 24;

std::string KindOf(const Movement& unit) {
    if (auto* info = unit.entity().GetComponent<UnitInfo>(); info && !info->displayName.empty())
        return info->displayName;
    return unit.entity().name;
}

// Dead units pass, so a fallen one can still be shown. The hip must exist because distances and
// the panel's place are measured from it.
bool Present(const Movement* unit) {
    return unit && unit->hip && unit->entity().activeInHierarchy();
}
}  // namespace

Movement* UnitPanel::Nearest(Vec3 from, float within) const {
    Movement* best = nullptr;
    float bestDistance = within;
    for (const auto* team : {&battle->Team1Stats, &battle->Team2Stats})
        for (const engine::Ref<Movement>& unit : *team) {
            if (!Present(unit.get()) || unit->isDead) continue;
            const float d = (unit->hip->position() - from).magnitude();
            // Strict, so a unit exactly at the limit is not taken, and of two equally near the
            // first in team order stays.
            if (d < bestDistance) {
                bestDistance = d;
                best = unit.get();
            }
        }
    return best;
}

Movement* UnitPanel::UnderPointer() const {
    const engine::Ray ray = camera->ScreenPointToRay(engine::Input::pointerPosition());
    Movement* best = nullptr;
    float bestAlong = 1e30f;
    for (const auto* team : {&battle->Team1Stats, &battle->Team2Stats})
        for (const engine::Ref<Movement>& unit : *team) {
            if (!Present(unit.get())) continue;
            const Vec3 to = unit->hip->position() - ray.origin;
            // Splits the way to the hip into a part along the ray and a part across it, taking the
            // direction as unit length. A hip 10 ahead and 1 aside gives along 10 and off 1,
            // within the default pickRadius of 1.2.
            const float along = Vec3::Dot(to, ray.direction);
            if (along <= 0) continue;
            const float off = (to - ray.direction * along).magnitude();
            // The smallest along wins, not the smallest off: a unit 5 ahead and 1.1 aside is
            // picked over one 10 ahead right on the ray.
            if (off <= pickRadius && along < bestAlong) {
                bestAlong = along;
                best = unit.get();
            }
        }
    return best;
}

void UnitPanel::FrameUpdate() {
    if (!battle || !camera || battle->isPlacing) {
        Hide();
        holding_ = 0;
        return;
    }
    const Vec3 eye = camera->transform().position();
    const float dt = engine::Time::unscaledDeltaTime();

    // Tap and hold: the pointer down on the world (not on a button or a joystick), still.
    if (engine::Input::GetPointer() && !engine::UI::IsPointerOverUI()) {
        const Vec2 at = engine::Input::pointerPosition();
        if (engine::Input::GetPointerDown() || holding_ <= 0) {
            holdStart_ = at;
            // Just above zero marks a running hold; at 0 the test above would start it afresh each
            // frame and the time would never add up.
            holding_ = 1e-6f;
        } else if ((at - holdStart_).magnitude() > kHoldSlop) {
            holding_ = -1;  // a drag: no hold until the pointer is lifted
        } else if (holding_ > 0) {
            holding_ += dt;
            if (holding_ >= holdSeconds) {
                holding_ = -1;
                if (Movement* unit = UnderPointer()) {
                    held = true;
                    heldDistance_ = (unit->hip->position() - eye).magnitude();
                    Show(*unit);
                }
            }
        }
    } else {
        holding_ = 0;
    }

    // Read after the hold is handled, so a unit picked this frame goes through the same distance
    // test as one shown before.
    Movement* unit = shown.get();
    if (unit && !Present(unit)) unit = nullptr;
    if (unit) {
        const float d = (unit->hip->position() - eye).magnitude();
        if (d <= showDistance) held = false;  // near now: it goes as a near one goes
        // With the defaults a unit appears within 7 and stays up to 9, so the panel does not
        // flicker at the border. One held at 20 stays up to 22; one held at 8 up to 10.
        const float limit = held ? std::max(hideDistance, heldDistance_ + 2) : hideDistance;
        if (d > limit) unit = nullptr;
    }
    // Another unit coming nearer does not take the panel over; the search runs only once the shown
    // one is lost.
    if (!unit) {
        held = false;
        unit = Nearest(eye, showDistance);
    }
    if (unit)
        Show(*unit);
    else
        Hide();
}

void UnitPanel::Show(Movement& unit) {
    shown = engine::Ref<Movement>(&unit);
    if (!panel) return;
    const Vec3 screen = camera->WorldToScreenPoint(unit.hip->position() + Vec3{0, lift, 0});
    if (screen.z <= 0) {  // behind the camera: nothing to point at
        // Only the panel is switched off. The unit stays in shown, so the panel returns when the
        // camera turns back to it.
        panel->SetActive(false);
        return;
    }
    panel->SetActive(true);
    // The canvas's rect starts at the screen's corner in reference units.
    const engine::Rect area = engine::Canvas::ScreenRect();
    Vec2 at = engine::Canvas::ScreenToReference({screen.x, screen.y}) - area.min;
    // Kept whole on the screen, however near the unit stands.
    if (auto* rect = panel->GetComponent<engine::UIRect>()) {
        const Vec2 size = area.size();
        // x is kept half a panel from both sides, y between the bottom and one panel height below
        // the top. The inner max keeps the upper bound from falling below the lower one when the
        // panel is larger than the screen, which std::clamp does not allow.
        at.x = std::clamp(at.x, rect->size.x * 0.5f,
                          std::max(rect->size.x * 0.5f, size.x - rect->size.x * 0.5f));
        at.y = std::clamp(at.y, 0.0f, std::max(0.0f, size.y - rect->size.y));
    }
    panel->transform().setLocalPosition({at.x, at.y, 0});

    SetText(kindText, KindOf(unit));
    if (healthFill) {
        // The full width is taken once, before the first scaling; read again later, it would
        // shrink the bar from its already shrunk size. A width of 120 at 50 of 200 health gives
        // 30.
        if (fillWidth_ < 0) fillWidth_ = healthFill->size.x;
        const float full = unit.realHealth > 0 ? unit.realHealth : 1;
        healthFill->size.x = fillWidth_ * engine::Clamp01(unit.health / full);
    }
    const Movement* target = unit.currentTarget.get();
    SetText(targetText, unit.isDead                 ? "Fallen"
                        : target && !target->isDead ? "Target: " + KindOf(*target)
                                                    : "Target: none");
    // Its kills from the round's figures, whatever weapon, throw or spell made them.
    int kills = 0;
    // A tally outside the list, such as a negative one, leaves the count at 0.
    if (const BattleSystem* battle = BattleSystem::Instance())
        if (unit.tally >= 0 && static_cast<std::size_t>(unit.tally) < battle->Tallies().size())
            kills = battle->Tallies()[static_cast<std::size_t>(unit.tally)].kills;
    SetText(killsText, "Kills: " + std::to_string(kills));
}

void UnitPanel::Hide() {
    shown = {};
    held = false;
    if (panel && panel->activeSelf()) panel->SetActive(false);
}

}  // namespace game
