#pragma once
// `ragtag battle`: one battle played headless from the command line, printed as one JSON
// object. The armies are placed as a player places them (a unit button, then a tap on the
// placement area) and the fight starts through the controller's StartGame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/battle/RoundStats.h"
#include "game/battle/Setups.h"

namespace engine {
class World;
}

namespace app {

// A refused battle: bad flags, a bad army file, a unit that cannot be placed. The text names
// the file and the JSON path where there is one.
struct BattleError {
    std::string message;
};

// One unit of an army file: a roster index, or a template name ("Clubber", "units/Clubber").
struct ArmyUnit {
    int index = -1;
    std::string name;
    float x = 0, z = 0;
    std::string where;  // "FILE: /3" for messages
};

struct BattleSetup {
    bool campaign = false;
    // A sandbox set-up file (both armies and the scene) instead of the two army lists; its
    // units go where the file says, to the bit, as the game places a loaded set-up.
    std::optional<game::Setup> setup;
    std::string setupFile;
    int scene = 0;  // 0: the level's scene (campaign) or scene 1 (sandbox)
    int level = 0;  // 1-based, as the player sees it
    std::vector<ArmyUnit> blue, red;
    std::uint64_t seed = 0;
    double maxSeconds = 300;             // simulated
    std::function<void()> onFightStart;  // just before StartGame (benchmarks read counters)
    // The player's time scale for the fight (the battle's time controls, 0.1 to 4); the
    // fight is the same at every scale, only the shown frames it takes change.
    float timeScale = 1;
    // Before each shown frame of the fight, with its number from 0 (tests pause here).
    std::function<void(engine::World&, long shownFrame)> onShownFrame;
    // Runs one shown frame of the fight instead of a headless frame of 1/60 s (benchmarks
    // pace it as the window does).
    std::function<void(engine::World&)> runShownFrame;
    std::function<void()> onFrame;  // after every frame of the fight (measuring tools)
};

struct TeamCount {
    int units = 0, survivors = 0;
};

struct BattleResult {
    std::string winner;  // "blue", "red", or "none" when the time ran out
    double simulatedSeconds = 0;
    TeamCount blue, red;
    double wallSeconds = 0;       // of the fight, from StartGame to its end
    double setupWallSeconds = 0;  // scene load and placing
    std::uint64_t hash = 0;
    int scene = 0;
    // The round's figures: every unit's tally and their sums per side and kind.
    std::vector<game::UnitTally> tallies;
    game::RoundFigures figures;
    long shownFrames = 0;    // of the fight
    float speedReached = 1;  // the time scale the fight kept at its end
};

// Reads an army file (a JSON list of {"unit", "x", "z"}); throws BattleError.
std::vector<ArmyUnit> LoadArmy(const std::string& path);
// The battle scene of a campaign level (1-based).
int SceneOfLevel(int level);

// Plays a battle in a world that has started the game (the menu loaded): the battle scene is
// loaded through the game's own scene change, the random numbers seeded anew from the setup
// first, so the fight does not depend on what the world did before. Throws BattleError.
BattleResult PlayBattle(engine::World& world, const BattleSetup& setup);
std::string ResultJson(const BattleResult& r, const BattleSetup& setup);

// The subcommand: argv[0] is "battle". findContent maps --content (if given) to the folder.
int BattleMain(int argc, char** argv,
               const std::function<std::string(const std::optional<std::string>&)>& findContent);

}  // namespace app
