// The main menu on the game's own menu scene: the quality the renderer draws at, the scenes
// endless entry draws, the level-to-scene rule at its edges, and the content check that
// refuses a menu with a piece missing.
#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/audio/AudioBackend.h"
#include "engine/core/Content.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "engine/render/QualitySettings.h"
#include "game/menu/StartMenu.h"
#include "game/services/Database.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::Database;
using game::StartMenu;

namespace {

using support::kFrame;
const std::string kGameContent = support::GameContent();

class Menu : public ::testing::Test {
protected:
    void SetUp() override { Audio::Install(MakeNullAudioBackend()); }
    void TearDown() override {
        world_.reset();
        Audio::Install(nullptr);
    }
    // A new run of the game: the menu scene and its first frame.
    StartMenu& Run() {
        world_.reset();
        world_ = std::make_unique<World>(WorldOptions{kGameContent, 3});
        world_->LoadSceneNow(0);
        world_->RunFrame(kFrame);
        StartMenu* m = world_->FindObjectOfType<StartMenu>();
        EXPECT_TRUE(m);
        return *m;
    }
    std::unique_ptr<World> world_;
};

TEST_F(Menu, TheChosenQualityIsWhatTheRendererDrawsAtFromTheNextStartOn) {
    QualitySettings::SetQualityLevel(1);
    Prefs::SetInt(Database::kGraphicsQualityKey, 2);
    StartMenu& menu = Run();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 2);

    menu.ChangeQuality(0);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    EXPECT_EQ(Database::Instance()->GraphicsQuality, 0);
    // A value no quality has is stored and changes nothing else, at once or at a menu start.
    menu.ChangeQuality(-1);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    EXPECT_EQ(Database::Instance()->GraphicsQuality, -1);
    Prefs::SetInt(Database::kGraphicsQualityKey, 9);
    Run();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    EXPECT_EQ(Database::Instance()->GraphicsQuality, 9);

    // Content decides which renderer level each quality button makes active.
    StartMenu& again = Run();
    again.highQuality = 1;
    again.ChangeQuality(2);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 1);
}

TEST_F(Menu, EndlessAlwaysPlaysInOneOfTheFirstThreeBattleScenes) {
    StartMenu& menu = Run();
    // Each entry asks for a scene; only the last one asked for is loaded.
    int scene = 0;
    for (int i = 0; i < 200; ++i) {
        menu.GoToEndless();
        scene = Database::Instance()->currentSceneIndex;
        ASSERT_GE(scene, 1) << i;
        ASSERT_LE(scene, 3) << i;
    }
    EXPECT_TRUE(Database::Instance()->IsEndless);
    world_->RunFrame(kFrame);
    EXPECT_EQ(world_->sceneIndex(), scene);
    Database::Instance()->ChangeScene(0);
    world_->RunFrame(kFrame);
    world_->RunFrame(kFrame);
    EXPECT_FALSE(Database::Instance()->IsEndless);
}

TEST_F(Menu, LevelsPastEitherEndOfTheTablesHaveNoScene) {
    const std::pair<int, int> cases[] = {{INT_MIN, -1}, {-1, -1}, {0, 1},   {5, 1},
                                         {6, 2},        {12, 2},  {13, 3},  {19, 3},
                                         {20, 4},       {24, 4},  {25, -1}, {INT_MAX, -1}};
    for (auto [level, scene] : cases) EXPECT_EQ(StartMenu::SceneOfLevel(level), scene) << level;

    // A level button with no scene keeps the choice in memory and stays in the menu.
    StartMenu& menu = Run();
    menu.SelectLevel(25);
    world_->RunFrame(kFrame);
    EXPECT_EQ(world_->sceneIndex(), 0);
    EXPECT_EQ(Database::Instance()->continueLevel, 25);
    EXPECT_FALSE(Prefs::HasKey(Database::kCurrentLevelKey));
}

// The real menu with one thing broken, in a content folder laid over the game's own.
class MenuContent : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(kGameContent + "/menu/Menu.json");
        menu_ = nlohmann::json::parse(in);
    }

    std::string Load(const nlohmann::json& menu) {
        dir_.Write("menu/Menu.json", menu.dump());
        return support::LoadError({dir_.dir(), kGameContent}, "menu/Menu");
    }
    support::ScratchContent dir_;
    nlohmann::json menu_;
};

TEST_F(MenuContent, AMenuWithAPieceMissingIsRefusedWithFileAndPath) {
    const std::string file = dir_.File("menu/Menu.json") + ": /components/0/";
    EXPECT_EQ(Load(menu_), "");

    nlohmann::json noPage = menu_;
    noPage["components"][0].erase("pcPanel");
    EXPECT_EQ(Load(noPage), file + "pcPanel: the menu needs it");

    nlohmann::json noHighscore = menu_;
    noHighscore["components"][0].erase("highscoreText");
    EXPECT_EQ(Load(noHighscore), file + "highscoreText: the menu needs it");

    // A level button must be a button with its number's label on its first child.
    nlohmann::json notAButton = menu_;
    notAButton["components"][0]["levelSelections"][3] = "Canvas/TitleTopParent";
    EXPECT_EQ(Load(notAButton),
              file + "levelSelections: element 3 ('TitleTopParent') needs an Image and a Button");
    nlohmann::json noLabel = menu_;
    noLabel["components"][0]["levelSelections"][3] =
        "Canvas/ButtonParent/QuitButton/QuitButtonLabel";
    EXPECT_NE(Load(noLabel).find("element 3 ('QuitButtonLabel') needs an Image and a Button"),
              std::string::npos);
}

}  // namespace
