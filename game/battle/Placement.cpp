// Placing the army in the planning phase: the unit buttons, the preview marker that follows
// the pointer over the ground, taps in the placement areas, delete mode and the money.
#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/ui/UI.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

using engine::Entity;
using engine::Ref;

namespace {

constexpr const char* kBlueAreaTag = "Respawn";
constexpr const char* kRedAreaTag = "RedArea";

// The reasons a ghost turns red, and delete mode's instruction, on the line above the roster.
constexpr const char* kOutside = "Outside your area";
constexpr const char* kTooClose = "Too close";
constexpr const char* kNoMoney = "Not enough money";
constexpr const char* kDeleteHint = "Tap a unit to remove it";
constexpr engine::Color kHintColour{1, 0.45f, 0.4f, 1};
// The button sprite's blue times this is a clear red.
constexpr engine::Color kDeleteButtonColour{3.9f, 0.5f, 0.25f, 1};
const engine::Material kMarkerRefused{"MarkerRefused", {1, 0.2f, 0.15f, 0.8f}};

// The ghost's three looks; the material's name tells them apart for tools and scripts.
enum class GhostLook { Allowed, Refused, Remove };

void SetGhostLook(engine::MeshRenderer& ghost, GhostLook look) {
    engine::Material m;
    switch (look) {
        case GhostLook::Allowed:
            m = {"GhostAllowed", {0.3f, 1, 0.4f, 0.6f}};
            break;
        case GhostLook::Refused:
            m = {"GhostRefused", {1, 0.2f, 0.15f, 0.6f}};
            break;
        case GhostLook::Remove:
            m = {"GhostRemove", {1, 0.1f, 0.1f, 0.55f}};
            break;
    }
    if (ghost.materials.empty())
        ghost.materials.push_back(m);
    else if (!(ghost.materials[0] == m))
        ghost.materials[0] = m;
}

// The line shows (with its backing) only while it has something to say.
void SetHint(const Ref<engine::Label>& hint, const char* text) {
    if (!hint) return;
    hint->text = text;
    hint->color = kHintColour;
    hint->entity().SetActive(*text != 0);
}

// The box a unit stands in: its root's box collider, scaled; a person's size without one.
struct Footprint {
    engine::Vec3 size{0.7f, 1.9f, 0.5f};
    engine::Vec3 centre{0, 0.95f, 0};
};

Footprint FootprintOfUnit(const Entity& root) {
    Footprint f;
    const engine::BoxCollider* box = root.GetComponent<engine::BoxCollider>();
    if (!box) return f;
    const engine::Vec3 s = root.transform().localScale();
    f.size = {box->size.x * s.x, box->size.y * s.y, box->size.z * s.z};
    f.centre = {box->center.x * s.x, box->center.y * s.y, box->center.z * s.z};
    return f;
}

Footprint FootprintOf(const engine::TemplateRef& unit) {
    return unit ? FootprintOfUnit(unit.tpl->root()) : Footprint{};
}

float DistanceXZ(engine::Vec3 a, engine::Vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

float ArmyWorth(const std::vector<Ref<Movement>>& team) {
    float worth = 0;
    for (const Ref<Movement>& unit : team)
        if (unit) worth += unit->price;
    return worth;
}

// The entry of `table` whose unit is `e`. Entries hold weak references, so the stale entry of
// a destroyed unit never matches a live one, even one built in the same memory.
std::vector<PlacedUnit>::iterator FindPlaced(std::vector<PlacedUnit>& table, const Entity* e) {
    return std::find_if(table.begin(), table.end(),
                        [e](const PlacedUnit& p) { return p.unit && p.unit.get() == e; });
}

}  // namespace

void BattleSystem::ShowMoney() {
    if (currMoneyText) currMoneyText->text = engine::FormatFloat(currMoney);
}

bool BattleSystem::IsPointerOverUIObject() const {
    return engine::UI::IsPointerOverUI();
}

void BattleSystem::PlacingObject() {
    if (!cam) return;
    const bool held = engine::Input::GetPointer();
    if (!held) stroking = false;
    const engine::Ray ray = cam->ScreenPointToRay(engine::Input::pointerPosition());
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(ray.origin, ray.direction, &hit,
                                  std::numeric_limits<float>::infinity(), _layerMask)) {
        if (currentPlaceableObject) currentPlaceableObject->SetActive(false);
        if (placementGhost) placementGhost->entity().SetActive(false);
        SetHint(placementHint, "");
        return;
    }
    // A press on a button is the button's; a stroke that began there paints nothing.
    if (IsPointerOverUIObject()) return;

    if (currentPlaceableObject) {
        currentPlaceableObject->SetActive(true);
        currentPlaceableObject->transform().setPosition(hit.point);
    }
    const engine::Vec3 where =
        currentPlaceableObject ? currentPlaceableObject->transform().position() : hit.point;
    const bool pressed = engine::Input::GetPointerDown();
    Entity* struck = hit.entity;
    const bool onBlue = struck && struck->CompareTag(kBlueAreaTag);
    const bool onRed = struck && struck->CompareTag(kRedAreaTag);
    const bool chosen = static_cast<bool>(chosenObject);
    const bool sandbox = Database::Instance()->IsSandbox;
    ShowGhost(struck, where, onBlue || (sandbox && onRed));

    if (pressed) {
        stroking = true;
        strokeStopped = false;
        strokeHasLast = false;
    }
    // A tap places on the frame of its press; a held, moving pointer places again wherever
    // it has gone a unit's spacing past the last unit of its stroke.
    const bool painted = !pressed && stroking && !strokeStopped && chosen && !IsDeleteMode &&
                         (!strokeHasLast || DistanceXZ(where, strokeLast) >= UnitSpacing());
    const bool placing = pressed || painted;

    // A unit that lands marks where the stroke goes on from; one that cannot (no money left)
    // ends the stroke, so the finger moving on brings no second message.
    auto landed = [&](Movement* unit) {
        if (!unit) {
            strokeStopped = true;
            return;
        }
        strokeHasLast = true;
        strokeLast = where;
        justPlaced = engine::Ref<Entity>(&unit->entity());
    };

    if (sandbox) {
        if (chosen && onBlue && !IsDeleteMode) {
            if (!placing) return;
            landed(PlaceRosterUnit(currIndex, Teams::Team1, where));
        } else if (chosen && onRed && !IsDeleteMode) {
            if (!placing) return;
            landed(PlaceRosterUnit(currIndex, Teams::Team2, where));
        } else if (IsDeleteMode && pressed) {
            if (auto it = FindPlaced(team1Dictionary, struck); it != team1Dictionary.end())
                RemovePlaced(team1Dictionary, Team1Stats, it - team1Dictionary.begin());
            else if (auto red = FindPlaced(team2Dictionary, struck); red != team2Dictionary.end())
                RemovePlaced(team2Dictionary, Team2Stats, red - team2Dictionary.begin());
        }
        return;
    }

    if (chosen && onBlue && !IsDeleteMode) {
        if (!placing) return;
        landed(PlaceRosterUnit(currIndex, Teams::Team1, where));
    } else if (IsDeleteMode && pressed) {
        auto it = FindPlaced(team1Dictionary, struck);
        if (it == team1Dictionary.end()) return;
        currMoney += it->stats ? it->stats->price : 0;
        ShowMoney();
        RemovePlaced(team1Dictionary, Team1Stats, it - team1Dictionary.begin());
    }
}

Movement* BattleSystem::PlaceRosterUnit(int index, Teams side, engine::Vec3 where, bool announce) {
    if (!InRoster(index) || static_cast<std::size_t>(index) >= prices.size()) return nullptr;
    const engine::TemplateRef& roster = _prefabs[static_cast<std::size_t>(index)];
    if (!roster) return nullptr;
    const bool sandbox = Database::Instance()->IsSandbox;
    if (!sandbox) {
        const float price = prices[static_cast<std::size_t>(index)];
        if (currMoney < price) {
            AnimateText("Not enough money", 1.5f, 0.5f, "duck");
            return nullptr;
        }
        currMoney -= price;
        ShowMoney();
    }
    // A copy of the unit at the point, upright; its team and tags come at the start. Only the
    // sandbox's units go under the team parents; elsewhere they are roots of the scene.
    static std::int64_t placements = 0;
    const engine::RandomGenerator& random = engine::Random::Generator();
    const std::uint64_t randomState = random.state(), randomIncrement = random.increment();
    Entity* unit = engine::Instantiate(*roster.tpl, where, engine::Quat::identity());
    const bool red = side == Teams::Team2;
    Entity* parent = !sandbox ? nullptr : red ? _team2Parent.get() : _team1Parent.get();
    if (parent) unit->transform().SetParent(&parent->transform(), true);
    Movement* stats = unit->GetComponent<Movement>();
    if (red) {
        stats->currTeam = Teams::Team2;
        stats->ChangeColour();
    }
    (red ? team2Dictionary : team1Dictionary)
        .push_back({unit, stats, index, where, engine::World::Current().time().simulatedFrames,
                    ++placements, randomState, randomIncrement});
    (red ? Team2Stats : Team1Stats).push_back(stats);
    if (announce) AudioManager::Play("spawn");
    return stats;
}

float BattleSystem::UnitSpacing() const {
    const Footprint f = FootprintOf(chosenObject);
    return std::max(f.size.x, f.size.z) + std::max(paintGap, 0.0f);
}

void BattleSystem::ShowGhost(Entity* struck, engine::Vec3 where, bool onArea) {
    Movement* unitHit = struck ? struck->GetComponentInParent<Movement>() : nullptr;
    if (IsDeleteMode) {
        // The ghost outlines the unit a tap would take away, and only a removable one.
        const bool removable =
            unitHit && (FindPlaced(team1Dictionary, &unitHit->entity()) != team1Dictionary.end() ||
                        (Database::Instance()->IsSandbox &&
                         FindPlaced(team2Dictionary, &unitHit->entity()) != team2Dictionary.end()));
        TintMarker(false);
        if (!placementGhost) return;
        placementGhost->entity().SetActive(removable);
        if (!removable) return;
        const Footprint f = FootprintOfUnit(unitHit->entity());
        SetGhostLook(*placementGhost, GhostLook::Remove);
        placementGhost->transform().setPosition(unitHit->transform().position() + f.centre);
        placementGhost->transform().setLocalScale(f.size * 1.15f);
        return;
    }
    if (!chosenObject) {
        TintMarker(false);
        if (placementGhost) placementGhost->entity().SetActive(false);
        SetHint(placementHint, "");
        return;
    }
    // The unit a tap has just placed is under the pointer (under a lifted finger for good):
    // that is a success, not a unit in the way, until the pointer has been somewhere else.
    if (unitHit && justPlaced && &unitHit->entity() == justPlaced.get()) {
        TintMarker(false);
        if (placementGhost) placementGhost->entity().SetActive(false);
        SetHint(placementHint, "");
        return;
    }
    justPlaced = {};
    const char* why = nullptr;
    if (unitHit)
        why = kTooClose;
    else if (!onArea)
        why = kOutside;
    else if (!Database::Instance()->IsSandbox &&
             currMoney < prices[static_cast<std::size_t>(currIndex)])
        why = kNoMoney;
    SetHint(placementHint, why ? why : "");
    TintMarker(why != nullptr);
    if (!placementGhost) return;
    // Over a unit the ghost would hide the very unit in the way; the red marker and the
    // reason say it instead.
    placementGhost->entity().SetActive(!unitHit);
    if (unitHit) return;
    const Footprint f = FootprintOf(chosenObject);
    SetGhostLook(*placementGhost, why ? GhostLook::Refused : GhostLook::Allowed);
    placementGhost->transform().setPosition(where + f.centre);
    placementGhost->transform().setLocalScale(f.size);
}

void BattleSystem::TintMarker(bool refused) {
    engine::MeshRenderer* r = currentPlaceableObject
                                  ? currentPlaceableObject->GetComponent<engine::MeshRenderer>()
                                  : nullptr;
    if (!r || r->materials.empty()) return;
    if (!markerMaterialKnown) {
        markerMaterial = r->materials[0];
        markerMaterialKnown = true;
    }
    const engine::Material want = refused ? kMarkerRefused : markerMaterial;
    if (!(r->materials[0] == want)) r->materials[0] = want;
}

void BattleSystem::ShowPlanningMarks() {
    const bool sandbox = Database::Instance()->IsSandbox;
    if (IsDeleteMode)
        SetHint(placementHint, kDeleteHint);
    else if (placementHint && placementHint->text == kDeleteHint)
        SetHint(placementHint, "");
    SetActive(deleteModeTint, IsDeleteMode);
    if (engine::Image* undo =
            undoSpawnButton ? undoSpawnButton->GetComponent<engine::Image>() : nullptr) {
        if (!undoButtonColourKnown) {
            undoButtonColour = undo->color;
            undoButtonColourKnown = true;
        }
        undo->color = IsDeleteMode ? kDeleteButtonColour : undoButtonColour;
    }
    // Blue: what the army has cost of the round's money (in sandbox, where units are free,
    // what it would cost); red: what its army is worth.
    const float blueSpent = sandbox ? ArmyWorth(Team1Stats) : roundMoney - currMoney;
    SetText(armyWorthText, sandbox ? "Army " + engine::FormatFloat(blueSpent)
                                   : "Army " + engine::FormatFloat(blueSpent) + " / " +
                                         engine::FormatFloat(roundMoney));
    SetText(enemyWorthText, "Enemy " + engine::FormatFloat(ArmyWorth(Team2Stats)));
}

void BattleSystem::HidePlacementFeedback() {
    stroking = false;
    SetActive(currentPlaceableObject, false);
    if (placementGhost) placementGhost->entity().SetActive(false);
    SetHint(placementHint, "");
}

void BattleSystem::RemovePlaced(std::vector<PlacedUnit>& table, std::vector<Ref<Movement>>& team,
                                std::size_t entry) {
    AudioManager::Play("fist");
    const PlacedUnit removed = table[entry];
    removedInPlanning.push_back(
        {removed, &table == &team2Dictionary, engine::World::Current().time().simulatedFrames});
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(entry));
    auto member = std::find(team.begin(), team.end(), removed.stats);
    if (member != team.end()) team.erase(member);
    if (removed.unit) engine::Destroy(removed.unit.get());
}

void BattleSystem::ForgetStray(const Movement& unit) {
    for (auto* team : {&Team1Stats, &Team2Stats})
        team->erase(std::remove_if(team->begin(), team->end(),
                                   [&](const Ref<Movement>& m) { return m.get() == &unit; }),
                    team->end());
    for (auto* table : {&team1Dictionary, &team2Dictionary})
        table->erase(std::remove_if(table->begin(), table->end(),
                                    [&](const PlacedUnit& p) { return p.stats.get() == &unit; }),
                     table->end());
}

void BattleSystem::SetCurrentPlaceableObject(int index) {
    AudioManager::Play("click");
    // Buttons bound past the end of the roster choose nothing.
    if (!InRoster(index) || static_cast<std::size_t>(index) >= prices.size()) return;
    if (currMoney >= prices[static_cast<std::size_t>(index)] || Database::Instance()->IsSandbox) {
        currIndex = index;
        chosenObject = _prefabs[static_cast<std::size_t>(index)];
    } else {
        AnimateText("Not enough money", 1.5f, 0.5f, "duck");
    }
}

void BattleSystem::UndoSpawn() {
    IsDeleteMode = !IsDeleteMode;
    AudioManager::Play("click");
}

void BattleSystem::ClearAllUnits() {
    AudioManager::Play("click");
    if (Team1Stats.empty() && Team2Stats.empty()) {
        AnimateText("No more units", 1.5f, 0.5f, "duck");
        return;
    }
    const std::int64_t now = engine::World::Current().time().simulatedFrames;
    for (const PlacedUnit& p : team1Dictionary) removedInPlanning.push_back({p, false, now});
    for (const Ref<Movement>& unit : Team1Stats)
        if (unit) engine::Destroy(&unit->entity());
    Team1Stats.clear();
    team1Dictionary.clear();

    if (!Database::Instance()->IsSandbox) {
        currMoney = roundMoney;
        ShowMoney();
        return;
    }
    for (const PlacedUnit& p : team2Dictionary) removedInPlanning.push_back({p, true, now});
    for (const Ref<Movement>& unit : Team2Stats)
        if (unit) engine::Destroy(&unit->entity());
    Team2Stats.clear();
    team2Dictionary.clear();
}

}  // namespace game
