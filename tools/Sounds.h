#pragma once
// The game's sounds, each a recipe that renders one buffer.
#include <vector>

#include "tools/Synth.h"

namespace soundgen {

struct Recipe {
    const char* name;
    Buffer (*make)();
};

// The ten sounds the audio manager's template names: effects, chimes, jingles and the music.
const std::vector<Recipe>& Recipes();

}  // namespace soundgen
