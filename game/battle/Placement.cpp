// Placing the army in the planning phase: the unit buttons, the preview marker that follows
// the pointer over the ground, taps in the placement areas, delete mode and the money.
#include <algorithm>

#include "engine/core/Entity.h"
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
    const engine::Ray ray = cam->ScreenPointToRay(engine::Input::pointerPosition());
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(ray.origin, ray.direction, &hit,
                                  std::numeric_limits<float>::infinity(), _layerMask)) {
        if (currentPlaceableObject) currentPlaceableObject->SetActive(false);
        return;
    }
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

    if (Database::Instance()->IsSandbox) {
        if (chosen && onBlue && !IsDeleteMode) {
            if (!pressed) return;
            PlaceRosterUnit(currIndex, Teams::Team1, where);
        } else if (chosen && onRed && !IsDeleteMode) {
            if (!pressed) return;
            PlaceRosterUnit(currIndex, Teams::Team2, where);
        } else if (IsDeleteMode && pressed) {
            if (auto it = FindPlaced(team1Dictionary, struck); it != team1Dictionary.end())
                RemovePlaced(team1Dictionary, Team1Stats, it - team1Dictionary.begin());
            else if (auto red = FindPlaced(team2Dictionary, struck); red != team2Dictionary.end())
                RemovePlaced(team2Dictionary, Team2Stats, red - team2Dictionary.begin());
        }
        return;
    }

    if (chosen && onBlue && !IsDeleteMode) {
        if (!pressed) return;
        PlaceRosterUnit(currIndex, Teams::Team1, where);
    } else if (IsDeleteMode && pressed) {
        auto it = FindPlaced(team1Dictionary, struck);
        if (it == team1Dictionary.end()) return;
        currMoney += it->stats ? it->stats->price : 0;
        ShowMoney();
        RemovePlaced(team1Dictionary, Team1Stats, it - team1Dictionary.begin());
    }
}

Movement* BattleSystem::PlaceRosterUnit(int index, Teams side, engine::Vec3 where, bool announce) {
    if (index < 0 || static_cast<std::size_t>(index) >= _prefabs.size() ||
        static_cast<std::size_t>(index) >= prices.size())
        return nullptr;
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
    Entity* unit = engine::Instantiate(*roster.tpl, where, engine::Quat::identity());
    const bool red = side == Teams::Team2;
    Entity* parent = !sandbox ? nullptr : red ? _team2Parent.get() : _team1Parent.get();
    if (parent) unit->transform().SetParent(&parent->transform(), true);
    Movement* stats = unit->GetComponent<Movement>();
    if (red) {
        stats->currTeam = Teams::Team2;
        stats->ChangeColour();
    }
    (red ? team2Dictionary : team1Dictionary).push_back({unit, stats, index, where});
    (red ? Team2Stats : Team1Stats).push_back(stats);
    if (announce) AudioManager::Play("spawn");
    return stats;
}

void BattleSystem::RemovePlaced(std::vector<PlacedUnit>& table, std::vector<Ref<Movement>>& team,
                                std::size_t entry) {
    AudioManager::Play("fist");
    const PlacedUnit removed = table[entry];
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
    if (index < 0 || static_cast<std::size_t>(index) >= _prefabs.size() ||
        static_cast<std::size_t>(index) >= prices.size())
        return;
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
    for (const Ref<Movement>& unit : Team1Stats)
        if (unit) engine::Destroy(&unit->entity());
    Team1Stats.clear();
    team1Dictionary.clear();

    if (!Database::Instance()->IsSandbox) {
        currMoney = roundMoney;
        ShowMoney();
        return;
    }
    for (const Ref<Movement>& unit : Team2Stats)
        if (unit) engine::Destroy(&unit->entity());
    Team2Stats.clear();
    team2Dictionary.clear();
}

}  // namespace game
