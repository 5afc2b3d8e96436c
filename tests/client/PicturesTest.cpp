// The roster's unit pictures as the window's renderer draws them at start-up: one per unit,
// written by the driver's `pictures` command, each the unit's own figure in the blue side's
// colour on a clear ground.
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "app/driver/ScriptDriver.h"
#include "engine/core/World.h"
#include "engine/render/Pictures.h"
#include "game/battle/BattleSystem.h"
#include "tests/client/Window.h"

namespace fs = std::filesystem;

namespace {

class UnitPictures : public clienttest::WindowTest {
protected:
    void SetUp() override { Open(960, 540, "pictures-prefs.json"); }
};

TEST_F(UnitPictures, EveryUnitIsDrawnInTheBlueColourOnAClearGround) {
    engine::World world({RAGTAG_CONTENT_DIR, 1});
    world.LoadSceneNow(0);
    std::ostringstream out, err;
    driver::ScriptDriver script(world, "pictures", out, err);
    client->Drive(world, script);
    fs::remove_all("units");
    fs::create_directories("units");
    std::istringstream lines(
        "frames 2\nset Database.continueLevel 0\ncall Database.ChangeScene 1\nframes 2\n"
        "wait 0.5\npictures units\n");
    ASSERT_EQ(script.Run(lines), driver::kScriptOk) << err.str();

    game::BattleSystem* battle = world.FindObjectOfType<game::BattleSystem>();
    ASSERT_TRUE(battle);
    std::set<long> figures;
    for (const engine::TemplateRef& unit : battle->_prefabs) {
        const std::string name = unit.tpl->root().name;
        clienttest::Picture pic;
        ASSERT_TRUE(pic.Load("units/" + name + ".png")) << name;
        ASSERT_EQ(pic.width, engine::Pictures::kCell);
        ASSERT_EQ(pic.height, engine::Pictures::kCell);
        long opaque = 0, blue = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const unsigned char* p = pic.At(x, y);
                if (p[3] < 200) continue;
                ++opaque;
                blue += p[2] > 120 && p[2] > p[0] + 60 ? 1 : 0;
            }
        SCOPED_TRACE(name + ": " + std::to_string(opaque) + " opaque, " + std::to_string(blue) +
                     " blue");
        // A figure, not a filled square, nor nothing; its corners clear.
        EXPECT_GT(opaque, pic.width * pic.height / 25);
        EXPECT_LT(opaque, pic.width * pic.height / 2);
        EXPECT_EQ(pic.At(0, 0)[3], 0);
        EXPECT_EQ(pic.At(pic.width - 1, 0)[3], 0);
        // Mostly the blue side's colour: the body wears it.
        EXPECT_GT(blue, opaque / 5);
        figures.insert(opaque);
    }
    // Each unit its own figure (a few kinds share a body and a like weapon, so some may come
    // out the same size; one picture for all of them would not).
    EXPECT_GE(figures.size(), battle->_prefabs.size() / 2);
}

}  // namespace
