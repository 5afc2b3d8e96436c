#pragma once
// The game's sounds, each a recipe that renders one buffer.
#include <vector>

#include "tools/Synth.h"

namespace soundgen {

struct Recipe {
    const char* name;
    Buffer (*make)();
};

// Every sound of the game: the interface's effects, chimes, jingles and music (Sounds.cpp),
// then the fight's (BattleRecipes).
const std::vector<Recipe>& Recipes();
// The fight's own: hits, throws, blasts, abilities, pets, falls and cries (SoundsBattle.cpp).
const std::vector<Recipe>& BattleRecipes();

}  // namespace soundgen
