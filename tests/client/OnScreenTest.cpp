// The real game in a window on SDL's offscreen video driver: a scenario script plays, takes a
// picture, and the PNG is checked where the camera and the layout put things.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Client.h"
#include "app/driver/ScriptDriver.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Prefs.h"
#include "engine/gl/GlRenderer.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/battle/BattleSystem.h"
#include "game/units/Movement.h"

// stb_image's implementation, once for the whole test program, comes with the shared header.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "tests/client/Window.h"

namespace fs = std::filesystem;

namespace {

using clienttest::Picture;

bool Blue(int r, int g, int b) {
    return b > 130 && b > r + 60 && b > g + 30;
}
bool Red(int r, int g, int b) {
    return r > 130 && r > g + 60 && r > b + 60;
}
bool White(int r, int g, int b) {
    return r > 215 && g > 215 && b > 215;
}

class OnScreen : public clienttest::WindowTest {
protected:
    void SetUp() override { Open(1280, 720, "prefs.json"); }
};

TEST_F(OnScreen, PlacedArmiesAndMoneyAreWhereCameraAndLayoutPutThem) {
    engine::World world({RAGTAG_CONTENT_DIR, 1});
    world.LoadSceneNow(0);
    std::ostringstream out, err;
    driver::ScriptDriver script(world, "battle_on_screen.script", out, err);
    client->Drive(world, script);
    std::ifstream file(RAGTAG_SCENARIO_DIR "/battle_on_screen.script");
    ASSERT_TRUE(file);
    fs::remove("battle_on_screen.png");
    ASSERT_EQ(script.Run(file), driver::kScriptOk) << err.str();

    Picture pic;
    ASSERT_TRUE(pic.Load("battle_on_screen.png"));
    ASSERT_EQ(pic.width, engine::Screen::width());
    ASSERT_EQ(pic.height, engine::Screen::height());

    engine::Camera* cam = engine::Camera::main();
    ASSERT_TRUE(cam);
    auto pixelOf = [&](engine::Vec3 world, int* x, int* y) {
        engine::Vec3 s = cam->WorldToScreenPoint(world);
        *x = static_cast<int>(s.x);
        *y = pic.height - 1 - static_cast<int>(s.y);
        return s.z > 0 && *x >= 0 && *y >= 0 && *x < pic.width && *y < pic.height;
    };

    game::BattleSystem* battle = world.FindObjectOfType<game::BattleSystem>();
    ASSERT_TRUE(battle);
    int blueUnits = 0, redUnits = 0;
    for (game::Movement* m : world.FindObjectsOfType<game::Movement>()) {
        ASSERT_TRUE(m->hip);
        // The enemy army hangs under its parent; what the player placed stands anywhere else.
        const engine::Entity* up = m->entity().parent();
        while (up && up != battle->_team2Parent.get()) up = up->parent();
        bool blue = up == nullptr;
        int x = 0, y = 0;
        ASSERT_TRUE(pixelOf(m->hip->transform().position(), &x, &y)) << m->entity().name;
        int nBlue = pic.Count(x, y, 14, Blue), nRed = pic.Count(x, y, 14, Red);
        SCOPED_TRACE(m->entity().name + " at " + std::to_string(x) + "," + std::to_string(y) +
                     ": blue " + std::to_string(nBlue) + ", red " + std::to_string(nRed));
        if (blue) {
            ++blueUnits;
            EXPECT_GE(nBlue, 15);
            EXPECT_LT(nRed, 3);
        } else {
            ++redUnits;
            EXPECT_GE(nRed, 15);
            EXPECT_LT(nBlue, 3);
        }
    }
    EXPECT_EQ(blueUnits, 3);
    EXPECT_EQ(redUnits, 6);

    // Open ground between the armies shows neither side.
    int gx = 0, gy = 0;
    ASSERT_TRUE(pixelOf({0, 0, 0}, &gx, &gy));
    EXPECT_EQ(pic.Count(gx, gy, 14, Blue), 0);
    EXPECT_EQ(pic.Count(gx, gy, 14, Red), 0);

    // The money label: white glyphs inside its rect, centred on it (the label centres).
    engine::Entity* money = world.FindEntity("MoneyText");
    ASSERT_TRUE(money);
    ASSERT_EQ(money->GetComponent<engine::Label>()->text, "410");
    engine::Rect r = engine::UI::RectOf(*money);
    engine::Vec2 lo = engine::Canvas::ReferenceToScreen(r.min),
                 hi = engine::Canvas::ReferenceToScreen(r.max);
    // The middle of the rect only: the wide rect reaches over its neighbours' labels.
    float w = hi.x - lo.x, mid = (lo.x + hi.x) * 0.5f;
    lo.x = mid - w * 0.15f;
    hi.x = mid + w * 0.15f;
    long sumX = 0, sumY = 0, white = 0;
    for (int y = pic.height - static_cast<int>(hi.y); y < pic.height - static_cast<int>(lo.y); ++y)
        for (int x = static_cast<int>(lo.x); x < static_cast<int>(hi.x); ++x)
            if (pic.Count(x, y, 0, White)) {
                sumX += x;
                sumY += y;
                ++white;
            }
    ASSERT_GE(white, 60) << "no label drawn in " << lo.x << "," << lo.y << " - " << hi.x << ","
                         << hi.y;
    float cx = static_cast<float>(sumX) / white,
          cy = static_cast<float>(pic.height) - static_cast<float>(sumY) / white;
    engine::Vec2 centre = (lo + hi) * 0.5f;
    EXPECT_NEAR(cx, centre.x, w * 0.05f);
    EXPECT_NEAR(cy, centre.y, (hi.y - lo.y) * 0.25f);
    // Glyphs, not a filled box: most of the rect is not white.
    EXPECT_LT(white, (hi.x - lo.x) * (hi.y - lo.y) * 0.3f);
}

// A window shrunk to one pixel (or minimised, which leaves no drawable), and frames of no
// size, draw nothing wrong and break nothing.
TEST_F(OnScreen, TinyAndEmptyFramesAreSafe) {
    engine::World world({RAGTAG_CONTENT_DIR, 1});
    world.LoadSceneNow(1);
    std::ostringstream out, err;
    driver::ScriptDriver script(world, "-", out, err);
    client->Drive(world, script);
    engine::Window& window = client->window();
    for (auto [w, h] : {std::pair{1, 1}, {1, 720}, {1280, 1}, {640, 360}}) {
        window.Resize(w, h);
        ASSERT_EQ(script.RunLine("frames 3", 1), driver::kScriptOk) << err.str();
        EXPECT_EQ(engine::Screen::width(), window.width());
        EXPECT_GE(window.width(), 1);
        EXPECT_GE(window.height(), 1);
        EXPECT_TRUE(std::isfinite(engine::Canvas::scaleFactor()));
        EXPECT_GT(window.renderer().stats().drawCalls, 0);
    }
    window.renderer().Render(world, 0, 0);
    EXPECT_EQ(window.renderer().stats().drawCalls, 0);
    window.renderer().Render(world, -5, 3);
    EXPECT_EQ(window.renderer().stats().drawCalls, 0);
}

}  // namespace
