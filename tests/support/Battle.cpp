/*
 * Drives a battle through the shared database and simulated taps, so that a test meets the game's
 * own rules on the way. A test enters a scene, looks up a unit's roster index, places the unit and
 * then starts the battle. The mode goes onto the database before the scene change, and a new unit
 * is recognised by a team list that has grown by one. Failures are recorded in the running test
 * without stopping it, so callers must expect a null or -1.
 */
#include "tests/support/Battle.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/driver/UiActions.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "tests/support/Frames.h"

namespace support {

std::string GameContent() {
    return RAGTAG_CONTENT_DIR;
}

engine::ContentFolders TestContent(const std::string& folder) {
    return {std::string(RAGTAG_TEST_CONTENT_DIR) + "/" + folder, GameContent()};
}

MemoryPrefs::MemoryPrefs() {
    engine::Prefs::Install(std::make_unique<engine::PreferenceStore>());
}

MemoryPrefs::~MemoryPrefs() {
    engine::Prefs::Install(nullptr);
}

game::BattleSystem* EnterBattle(engine::World& world, int scene, const BattleMode& mode) {
    game::Database* db = game::Database::Instance();
    db->continueLevel = mode.level;
    db->IsSandbox = mode.sandbox;
    db->IsEndless = mode.endless;
    db->GraphicsQuality = mode.quality;
    db->currentRound = mode.round;
    db->ChangeScene(scene);
    world.RunFrame(kFrame);
    game::BattleSystem* battle = game::BattleSystem::Find();
    EXPECT_EQ(world.sceneIndex(), scene);
    EXPECT_TRUE(battle) << "scene " << scene << " has no battle";
    return battle;
}

int RosterIndex(const game::BattleSystem& battle, const std::string& unit) {
    for (std::size_t i = 0; i < battle._prefabs.size(); ++i)
        if (battle._prefabs[i].path == unit) return static_cast<int>(i);
    ADD_FAILURE() << unit << " is not in the roster";
    return -1;
}

game::Movement* Place(engine::World& world, game::BattleSystem& battle, int index,
                      engine::Vec3 point,
                      const std::function<void(game::Movement&)>& beforeItsStart) {
    battle.SetCurrentPlaceableObject(index);
    if (!battle.cam) {
        ADD_FAILURE() << "the battle has no camera";
        return nullptr;
    }
    const engine::Vec3 seen = battle.cam->WorldToScreenPoint(point);
    // A z of zero or less puts the point at or behind the camera, where x and y do not name a
    // place on the screen that shows it.
    if (seen.z <= 0) {
        ADD_FAILURE() << "the camera does not see the point";
        return nullptr;
    }
    // The sizes are taken before the tap, because either team may get the unit: with 3 blue units
    // before, a blue size of 4 means the last one is new.
    const std::size_t blue = battle.Team1Stats.size(), red = battle.Team2Stats.size();
    driver::PressAt({seen.x, seen.y});
    world.RunFrame(kFrame);
    // The press is held over one whole frame, so the world runs with it down before it is let go.
    driver::Release();
    game::Movement* placed = nullptr;
    if (battle.Team1Stats.size() == blue + 1)
        placed = battle.Team1Stats.back().get();
    else if (battle.Team2Stats.size() == red + 1)
        placed = battle.Team2Stats.back().get();
    if (placed && beforeItsStart) beforeItsStart(*placed);
    world.RunFrame(kFrame);
    EXPECT_TRUE(placed) << "the tap at (" << point.x << ", " << point.z << ") placed nothing";
    return placed;
}

void StartBattle(game::BattleSystem& battle) {
    battle.StartGame();
    EXPECT_FALSE(battle.isPlacing) << "the battle did not start";
}

}  // namespace support
