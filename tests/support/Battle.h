#pragma once
// Worlds over the game's content and battles started as the player starts them: the mode on
// the saved state, the game's own scene change, a unit button and a tap on a placement area
// for each unit, then the start button's operation. Tests arrange a battle through these
// rather than by writing the controller's or the units' state by hand.
#include <functional>
#include <string>

#include "engine/core/Content.h"
#include "engine/core/Math.h"

namespace engine {
class World;
}  // namespace engine
namespace game {
class BattleSystem;
class Movement;
}  // namespace game

namespace support {

// The game's content folder.
std::string GameContent();
// tests/content/<folder> laid over the game's content (for the rig and the effects).
engine::ContentFolders TestContent(const std::string& folder);

// A memory-only preference store for the object's life: no test reads or writes the
// player's saved file.
class MemoryPrefs {
public:
    MemoryPrefs();
    ~MemoryPrefs();
    MemoryPrefs(const MemoryPrefs&) = delete;
    MemoryPrefs& operator=(const MemoryPrefs&) = delete;
};

// How the menu leaves the saved state before a battle scene.
struct BattleMode {
    int level = 0;  // 0-based campaign level
    bool sandbox = false;
    bool endless = false;
    int quality = 1;
    int round = 0;  // endless round carried into the scene
};

// Enters battle scene `scene` as the menu does: the mode on the saved state, the game's scene
// change, and the frame at whose end the scene loads. The controller exists then; its scene
// start comes with the next frame. Null, and a failure, when the scene brings none.
game::BattleSystem* EnterBattle(engine::World& world, int scene, const BattleMode& mode);

// The roster index of a unit template ("units/Dummy"); -1, and a failure, when it is not in
// the roster.
int RosterIndex(const game::BattleSystem& battle, const std::string& unit);

// Places roster unit `index` as the player does: its button, then a tap where the battle's
// camera sees `point` (a point of a placement area that nothing placed before hides).
// `beforeItsStart` runs on the new unit after the frame that placed it and before the frame
// of its own start-up, as the template's values would. Null, and a failure, when the tap
// placed nothing.
game::Movement* Place(engine::World& world, game::BattleSystem& battle, int index,
                      engine::Vec3 point,
                      const std::function<void(game::Movement&)>& beforeItsStart = {});

// The start button's operation; a failure when the battle does not start.
void StartBattle(game::BattleSystem& battle);

}  // namespace support
