#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"

namespace game {

// What the player reads about a unit kind on its roster card and its unit card.
class UnitInfo : public engine::Component {
    RAGTAG_COMPONENT(UnitInfo)
public:
    std::string displayName;
    std::string description;  // one line
    std::string ability;      // its special ability in one line; empty: none
};

}  // namespace game
