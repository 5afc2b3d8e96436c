// Effects drawn by the real renderer in a window on the offscreen driver: particles (and the
// pool's bursts) reach the picture, and a see-through torrent leaves what stands inside it
// visible.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/gl/GlRenderer.h"
#include "engine/render/Camera.h"
#include "engine/render/Effects.h"
#include "engine/render/Environment.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Layout.h"  // Window.h reads its Rect
#include "tests/client/Window.h"

namespace {

using namespace engine;

class EffectsOnScreen : public clienttest::WindowTest {
protected:
    void SetUp() override { Open(480, 270, "effects-prefs.json"); }

    // The world's frame as RGBA rows from the top.
    std::vector<unsigned char> Frame(World& w) {
        Window& win = client->window();
        win.renderer().Render(w, win.width(), win.height());
        std::vector<std::uint8_t> rgba;
        EXPECT_TRUE(win.renderer().ReadPixels(win.width(), win.height(), &rgba));
        win.Present();
        return rgba;
    }
    int Count(const std::vector<unsigned char>& rgba, bool (*is)(int, int, int)) {
        int n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += is(rgba[i], rgba[i + 1], rgba[i + 2]);
        return n;
    }
};

bool Magenta(int r, int g, int b) {
    return r > 150 && b > 150 && g < 110;
}
bool Red(int r, int g, int b) {
    return r > 150 && g < 90 && b < 90;
}

// A camera six metres back from the origin, looking at it; no environment dressing.
World* Stage(World& w) {
    Entity* cam = w.CreateEntity("Camera");
    cam->AddComponent<Camera>();
    cam->transform().setPosition({0, 1, -6});
    cam->transform().setRotation(Quat::LookRotation(Vec3{0, -1, 6}.normalized()));
    w.CreateEntity("Environment")->AddComponent<Environment>()->dressing = false;
    w.RunFrame(1.0f / 60);
    return &w;
}

TEST_F(EffectsOnScreen, ParticlesAndBurstsReachThePicture) {
    World w;
    Stage(w);
    EXPECT_EQ(Count(Frame(w), Magenta), 0);
    Entity* e = w.CreateEntity("Sparks");
    auto* ps = e->AddComponent<ParticleSystem>();
    ps->color = {1, 0, 1, 1};
    ps->endColor = {1, 0, 1, 1};
    ps->burstCount = 60;
    ps->speed = 0.5f;
    ps->gravity = 0;
    ps->lifetime = 10;
    ps->size = 0.6f;
    w.RunFrame(1.0f / 60);
    EXPECT_GT(Count(Frame(w), Magenta), 200) << "the particle system's dots are not drawn";
    w.Destroy(e);
    w.RunFrame(1.0f / 60);

    effects::ClearBursts();
    effects::Burst(BurstKind::Puff, {0, 0.5f, 0});
    w.RunFrame(1.0f / 60);
    auto lit = Frame(w);
    int bright = 0;
    for (std::size_t i = 0; i + 3 < lit.size(); i += 4)
        bright += lit[i] > 200 && lit[i + 1] > 200 && lit[i + 2] > 200;
    EXPECT_GT(bright, 100) << "the death's puff is not drawn";
    effects::ClearBursts();
}

TEST_F(EffectsOnScreen, TheTorrentsWaterLetsTheFightShowThrough) {
    World w;
    Stage(w);
    Entity* unit = w.CreateEntity("Unit");
    unit->transform().setPosition({0, 0.5f, 0});
    unit->transform().setLocalScale({0.8f, 1.6f, 0.8f});
    auto* r = unit->AddComponent<MeshRenderer>();
    r->mesh = "box";
    r->materials = {Material{"Team2", {0.9f, 0.1f, 0.1f}}};
    w.RunFrame(1.0f / 60);
    int alone = Count(Frame(w), Red);
    ASSERT_GT(alone, 500);

    Entity* column = w.CreateEntity("Column");
    column->transform().setPosition({0, 2, 0});
    column->transform().setLocalScale({4, 2.5f, 4});
    auto* c = column->AddComponent<MeshRenderer>();
    c->mesh = "cylinder";
    c->castShadows = false;
    Material water{"Water", {0.25f, 0.55f, 1.0f, 0.5f}};
    water.pattern = MaterialPattern::Water;
    c->materials = {water};
    w.RunFrame(1.0f / 60);
    int inside = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        auto rgba = Frame(w);
        // Reddish through the water: red still leads green and blue clearly.
        int n = 0;
        for (std::size_t p = 0; p + 3 < rgba.size(); p += 4)
            n += rgba[p] > rgba[p + 1] + 40 && rgba[p] > rgba[p + 2] + 10;
        inside = std::max(inside, n);
        w.RunFrame(1.0f / 60);
    }
    EXPECT_GT(inside, alone / 2) << "the water hides the unit inside it";
}

}  // namespace
