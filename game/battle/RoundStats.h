#pragma once
// The round's story in figures: every unit's damage dealt and taken, kills and time alive,
// kept while the round is fought and summed up per side and per kind of unit for the result
// panel, its "Stats" view and the battle command's JSON.
#include <string>
#include <vector>

#include "engine/core/Registry.h"
#include "game/units/Teams.h"

namespace game {

// One unit's part in the round. Kept by the battle controller, so that a unit's figures
// outlive its body.
struct UnitTally {
    RAGTAG_RECORD(UnitTally)
    std::string kind;  // the unit's name as the roster shows it
    Teams team = Teams::Team1;
    // Health taken from the other side, and by anyone; a killing blow counts what was left.
    float damageDealt = 0, damageTaken = 0;
    float friendlyFire = 0;  // health taken from its own side (a stray swing or blast)
    int kills = 0;           // of the other side
    float diedAt = -1;       // seconds into the fight; -1 while it lives
};

struct KindFigures {
    std::string kind;
    int count = 0;
    float damageDealt = 0, damageTaken = 0;
    int kills = 0;
};

struct SideFigures {
    int units = 0, lost = 0, kept = 0;
    // The other side's dead, every one: a death no unit of this side can be blamed for (a
    // fall off the field before anyone struck it, a blow from its own side) counts here and
    // for no unit.
    int kills = 0;
    float damageDealt = 0, damageTaken = 0;
    float friendlyFire = 0;  // what its units took from their own side: part of its taken
    // The side's best units (indices into the tallies; -1 when none did any, e.g. no damage):
    // ties go to the one placed first.
    int mostDamage = -1, mostKills = -1, longestAlive = -1;
    std::vector<KindFigures> kinds;  // in the order each kind first appears
};

struct RoundFigures {
    float fightSeconds = 0;
    SideFigures blue, red;
    const SideFigures& side(Teams t) const { return t == Teams::Team1 ? blue : red; }
};

// `sideKills` are the kills each side was credited with (blue's first).
RoundFigures SumUp(const std::vector<UnitTally>& tallies, const int sideKills[2],
                   float fightSeconds);
// Seconds a unit lived in the fight: to its death, or the whole fight.
float SecondsAlive(const UnitTally& t, float fightSeconds);

// The result panel's lines for one side: "Blue: 3 lost, 7 kept", then its most damage, most
// kills and longest alive by kind.
std::string SideSummaryText(const char* sideName, const SideFigures& side,
                            const std::vector<UnitTally>& tallies, float fightSeconds);
// The "Stats" view of one side: its totals, then a line per kind: count, damage dealt and
// taken, kills.
std::string KindTableText(const char* sideName, const SideFigures& side);

}  // namespace game
