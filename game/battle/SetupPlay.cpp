// Sandbox set-ups on the field: the placed armies read out as a set-up, and a set-up placed.
#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

namespace {

// A unit goes by the last part of its prefab path, so "a/b/Knight" becomes "Knight". This is the
// name set-ups store and the roster is searched by.
std::string ShortName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Inside the area's box as seen from above: where a tap on the area could have put a unit.
bool InsideArea(const engine::Ref<engine::Entity>& area, engine::Vec3 point) {
    // Without an area or its box no point is inside, so a unit meant for it is refused.
    if (!area) return false;
    const engine::BoxCollider* box = area->GetComponent<engine::BoxCollider>();
    if (!box) return false;
    // The point is taken into the area's own space, so the test holds for an area that is moved,
    // turned or scaled. Height is ignored and the edges count as inside: a centre of 1 and a size
    // of 4 accept x from -1 to 3.
    const engine::Vec3 local = area->transform().InverseTransformPoint(point);
    return std::fabs(local.x - box->center.x) <= box->size.x / 2 &&
           std::fabs(local.z - box->center.z) <= box->size.z / 2;
}

}  // namespace

std::vector<std::string> BattleSystem::RosterNames() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < _prefabs.size(); ++i)
        if (InRoster(static_cast<int>(i))) names.push_back(ShortName(_prefabs[i].path));
    return names;
}

// Returns an index into _prefabs, not into the filtered list of RosterNames. The first entry that
// matches the name and is in the roster wins; -1 means none.
int BattleSystem::RosterIndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < _prefabs.size(); ++i)
        if (ShortName(_prefabs[i].path) == name && InRoster(static_cast<int>(i)))
            return static_cast<int>(i);
    return -1;
}

// Reads both tables in their stored order and uses placedAt, the point a unit was put at, so a
// body that has shifted since does not change the set-up.
Setup BattleSystem::CurrentSetup() const {
    Setup s;
    s.scene = Database::Instance()->currentSceneIndex;
    auto side = [this, &s](const std::vector<PlacedUnit>& table, std::vector<SetupUnit>& out) {
        for (const PlacedUnit& p : table) {
            // Entries whose unit reference is empty, or whose index no longer fits _prefabs, are
            // left out.
            if (!p.unit || p.rosterIndex < 0 ||
                static_cast<std::size_t>(p.rosterIndex) >= _prefabs.size())
                continue;
            out.push_back({ShortName(_prefabs[static_cast<std::size_t>(p.rosterIndex)].path),
                           p.placedAt.x, p.placedAt.y, p.placedAt.z});
            // A unit of the player's own travels with the set-up.
            if (const CustomUnit* own = CustomAt(p.rosterIndex))
                if (std::find(s.custom.begin(), s.custom.end(), *own) == s.custom.end())
                    s.custom.push_back(*own);
        }
    };
    side(team1Dictionary, s.blue);
    side(team2Dictionary, s.red);
    return s;
}

// Blue comes first, then red, with the same filter as CurrentSetup, so the two line up: with 3
// blue units, the first red one is element 3 here.
std::vector<PlacedUnit> BattleSystem::PlacedUnits() const {
    std::vector<PlacedUnit> all;
    for (const auto* table : {&team1Dictionary, &team2Dictionary})
        for (const PlacedUnit& p : *table)
            if (p.unit && p.rosterIndex >= 0 &&
                static_cast<std::size_t>(p.rosterIndex) < _prefabs.size())
                all.push_back(p);
    return all;
}

// Checks the name, then the area, and only then places, so the first two refusals change nothing.
// Null means not placed; `error` may be null.
Movement* BattleSystem::PlaceReplayedUnit(const SetupUnit& u, bool red, std::string* error) {
    const int index = RosterIndexOf(u.unit);
    if (index < 0) {
        if (error) *error = UnknownUnitsMessage({u.unit});
        return nullptr;
    }
    if (!InsideArea(red ? PlaceAreaRed : PlaceAreaBlue, {u.x, u.y, u.z})) {
        if (error) *error = u.unit + " stands outside its area";
        return nullptr;
    }
    Movement* placed =
        PlaceRosterUnit(index, red ? Teams::Team2 : Teams::Team1, {u.x, u.y, u.z}, false);
    if (!placed && error) *error = u.unit + " could not be placed (its price is not covered)";
    return placed;
}

bool BattleSystem::RemoveReplayedUnit(const Movement* unit) {
    for (auto* table : {&team1Dictionary, &team2Dictionary}) {
        auto it = std::find_if(table->begin(), table->end(), [unit](const PlacedUnit& p) {
            // A null argument matches no entry, even one whose own stats reference is empty.
            return unit && p.stats.get() == unit;
        });
        if (it == table->end()) continue;
        // Outside the sandbox the unit's price goes back to the player. This has to come before
        // RemovePlaced, because the price is read through an iterator into the table being
        // changed.
        if (!Database::Instance()->IsSandbox) {
            currMoney += it->stats ? it->stats->price : 0;
            ShowMoney();
        }
        // The stats list must be the one of the same side as the table the unit was found in.
        RemovePlaced(*table, table == &team1Dictionary ? Team1Stats : Team2Stats,
                     static_cast<std::size_t>(it - table->begin()));
        return true;
    }
    return false;
}

// Does for one entry what CurrentSetup does for the field, but does not ask whether the unit still
// exists, so it also works for an entry whose unit is gone. With `customs` null a custom unit is
// not collected. On false nothing has been written.
bool BattleSystem::SetupUnitOf(const PlacedUnit& p, SetupUnit* out, Setup* customs) const {
    if (p.rosterIndex < 0 || static_cast<std::size_t>(p.rosterIndex) >= _prefabs.size())
        return false;
    *out = {ShortName(_prefabs[static_cast<std::size_t>(p.rosterIndex)].path), p.placedAt.x,
            p.placedAt.y, p.placedAt.z};
    if (const CustomUnit* own = CustomAt(p.rosterIndex))
        if (customs && std::find(customs->custom.begin(), customs->custom.end(), *own) ==
                           customs->custom.end())
            customs->custom.push_back(*own);
    return true;
}

// Works in a fixed order: check the moment, the custom units, the names and the points, then add
// the custom units, clear the field and place. Refusals come before the clearing, so the armies on
// the field stay as they are.
bool BattleSystem::PlaceSetup(const Setup& setup, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!Database::Instance()->IsSandbox || !isPlacing || IsRoundFinished)
        return fail("A set-up can be placed only while a sandbox battle is planned");
    // The units of the set-up's own join the roster, unless the player has another unit of
    // that name: then the set-up is refused, never played with a unit it was not made with.
    std::vector<std::string> known = RosterNames();
    const std::vector<std::string> bases = BaseNames();
    std::vector<const CustomUnit*> joining;
    for (const CustomUnit& own : setup.custom) {
        std::string why;
        if (!CheckCustomUnit(own, bases, "", &why))
            return fail("This set-up's unit " + own.name + " cannot be made here (" + why + ")");
        // Three cases: a free name joins the roster, an equal unit of the player's is reused, and
        // a different one or a unit that is not custom refuses the set-up.
        const int at = RosterIndexOf(own.name);
        if (at < 0) {
            joining.push_back(&own);
            // Counted as known now, so that army units of this kind pass the name check below
            // although the roster gets them later.
            known.push_back(own.name);
        } else if (!CustomAt(at) || !(*CustomAt(at) == own)) {
            return fail("This set-up's unit " + own.name +
                        " is not the same as your unit of that name");
        }
    }
    const std::vector<std::string> unknown = UnknownUnits(setup, known);
    if (!unknown.empty()) return fail(UnknownUnitsMessage(unknown));
    // Every point is checked before anything changes: a set-up is placed whole or not at all.
    for (const bool blue : {true, false}) {
        const std::vector<SetupUnit>& units = blue ? setup.blue : setup.red;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const SetupUnit& u = units[i];
            if (!InsideArea(blue ? PlaceAreaBlue : PlaceAreaRed, {u.x, u.y, u.z}))
                return fail("Unit " + std::to_string(i + 1) + " of the " + (blue ? "blue" : "red") +
                            " army (" + u.unit + ") stands outside its area");
        }
    }
    // The custom units must be in the roster before anything is placed. A failure here comes
    // before the armies are cleared.
    for (const CustomUnit* own : joining)
        if (AddCustomUnit(*own) < 0)
            return fail("This set-up's unit " + own->name + " cannot be built");
    // The armies it replaces leave as the clear button takes them.
    const std::int64_t now = engine::World::Current().time().simulatedFrames;
    // Must run while the tables still hold the entries, since they are cleared below. The whole
    // field shares one removal frame.
    for (const auto* table : {&team1Dictionary, &team2Dictionary})
        for (const PlacedUnit& p : *table)
            if (p.unit) removedInPlanning.push_back({p, table == &team2Dictionary, now});
    for (const engine::Ref<Movement>& unit : Team1Stats)
        if (unit) engine::Destroy(&unit->entity());
    for (const engine::Ref<Movement>& unit : Team2Stats)
        if (unit) engine::Destroy(&unit->entity());
    Team1Stats.clear();
    Team2Stats.clear();
    team1Dictionary.clear();
    team2Dictionary.clear();
    // Indices are looked up again here because the joining units got theirs only from
    // AddCustomUnit. Blue is placed before red, each in list order.
    for (const SetupUnit& u : setup.blue)
        PlaceRosterUnit(RosterIndexOf(u.unit), Teams::Team1, {u.x, u.y, u.z}, false);
    for (const SetupUnit& u : setup.red)
        PlaceRosterUnit(RosterIndexOf(u.unit), Teams::Team2, {u.x, u.y, u.z}, false);
    AudioManager::Play("spawn");
    return true;
}

}  // namespace game
