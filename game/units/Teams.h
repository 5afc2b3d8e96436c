#pragma once
// Small enums every subsystem that deals with units shares.
#include "engine/core/Registry.h"

namespace game {

// A unit's side. Its name ("Team1", "Team2") is also the tag every entity of the unit carries
// during a battle, which is how weapons tell friend from foe.
enum class Teams { Team1 = 0, Team2 = 1 };
RAGTAG_ENUM(Teams, Team1, Team2)

// The team's name as its entities' tag.
inline const char* TeamName(Teams t) {
    return t == Teams::Team1 ? "Team1" : "Team2";
}

// How a unit chooses whom to attack.
enum class Target { Closest = 0, Furthest = 1, Random = 2, All = 3 };
RAGTAG_ENUM(Target, Closest, Furthest, Random, All)

// Attack range class; endless mode lines melee units up in front.
enum class Range { Melee = 0, Medium = 1, Long = 2 };
RAGTAG_ENUM(Range, Melee, Medium, Long)

}  // namespace game
