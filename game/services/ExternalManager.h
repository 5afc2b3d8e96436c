#pragma once
// The ads coordinator is one of the game services (kept alive under the holder with Database
// and AudioManager); its code lives with the advert handlers in game/ads/.
#include "game/ads/ExternalManager.h"
