// The renderer's CPU side, without a window: batching and markers of a whole battle, the font
// and its layout, the UI quads.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/gl/DrawList.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/render/Font.h"
#include "engine/render/UiDraw.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/units/Movement.h"

using namespace engine;

namespace {

std::size_t Instances(const DrawList& list, Primitive p) {
    std::size_t n = 0;
    for (const DrawBatch& b : list.visible())
        if (b.mesh == p) n += b.count();
    return n;
}

// 63 a side on the field: one instanced batch per mesh, and one marker per unit in its side's
// shape, so that blue and red differ by more than colour.
TEST(DrawList, ABattleIsAHandfulOfBatchesWithOneMarkerPerUnit) {
    World world({RAGTAG_CONTENT_DIR, 1});
    world.LoadSceneNow(1);
    const Template* unit = world.content()->FindTemplate("units/Brawler");
    ASSERT_TRUE(unit);
    // The scene's own enemy army (spawned at its first frame) goes, so that the counts are ours.
    world.RunFrame(1.0f / 60);
    for (game::Movement* m : world.FindObjectsOfType<game::Movement>()) world.Destroy(&m->entity());
    world.RunFrame(1.0f / 60);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 63; ++i) {
            Entity* e = world.Instantiate(
                *unit, {-10.5f + 1.5f * (i % 15), 0, (side ? 5.0f : -11.0f) + 1.5f * (i / 15)},
                Quat::identity());
            auto* m = e->GetComponent<game::Movement>();
            ASSERT_TRUE(m);
            m->currTeam = side ? game::Teams::Team2 : game::Teams::Team1;
            m->ChangeColour();
        }
    Screen::SetSize(1280, 720);
    Camera* cam = Camera::main();
    ASSERT_TRUE(cam);
    cam->transform().setPosition({0, 40, -45});
    cam->transform().setRotation(Quat::LookRotation(Vec3{0, -40, 45}.normalized()));
    Mat4 vp =
        Mat4::Perspective(cam->fieldOfView, 1280.0f / 720, cam->nearClipPlane, cam->farClipPlane) *
        Mat4::View(cam->transform().position(), cam->transform().rotation());
    // The dressing beyond the edge is partly out of this view: counted on its own below.
    auto* env = world.FindObjectOfType<engine::Environment>();
    ASSERT_TRUE(env);
    env->dressing = false;
    DrawList list;
    list.Build(world, vp);

    EXPECT_LE(list.visible().size(), 8u);
    std::set<std::pair<int, bool>> seen;
    for (const DrawBatch& b : list.visible()) {
        EXPECT_TRUE(seen.insert({static_cast<int>(b.mesh), b.transparent}).second)
            << "two batches of one mesh";
        EXPECT_EQ(b.instances.size() % kFloatsPerInstance, 0u);
    }
    EXPECT_EQ(Instances(list, Primitive::Disc), 63u);
    EXPECT_EQ(Instances(list, Primitive::Diamond), 63u);
    // Eleven parts, a band on the two boxes, a helmet on the head: 14 instances a figure.
    EXPECT_EQ(Instances(list, Primitive::Capsule), 126u * 8);
    EXPECT_EQ(list.culledInstances(), 0u);

    // Looking away, everything is culled but still casts shadows.
    cam->transform().setRotation(Quat::LookRotation(Vec3{0, 1, -1}.normalized()));
    vp = Mat4::Perspective(cam->fieldOfView, 1280.0f / 720, cam->nearClipPlane, cam->farClipPlane) *
         Mat4::View(cam->transform().position(), cam->transform().rotation());
    list.Build(world, vp);
    EXPECT_EQ(Instances(list, Primitive::Capsule), 0u);
    EXPECT_FALSE(list.shadowCasters().empty());

    // Dressed, the scenery joins the same batches: no more draw calls than meshes.
    env->dressing = true;
    list.Build(world, vp);
    EXPECT_LE(list.visible().size(), 2u * kPrimitiveCount);
    EXPECT_GT(list.culledInstances(), 0u);
}

TEST(Font, LoadsLaysOutAndRefusesWhatIsNotAFont) {
    Font font;
    std::string error;
    ASSERT_TRUE(font.Load(Font::DefaultPath(), &error)) << error;
    // One quad per visible glyph; spaces take room but draw nothing.
    auto quads = font.Layout("4 1 0", 36, 1, {0, 0}, {600, 80});
    EXPECT_EQ(quads.size(), 3u);
    // Twice the size, twice the width.
    EXPECT_NEAR(font.Measure("Level 1", 72), 2 * font.Measure("Level 1", 36), 0.01f);
    // A narrow box wraps at spaces: the words land on different lines.
    auto wrapped = font.Layout("Cheap and eager", 30, 0, {0, 0}, {90, 200});
    ASSERT_FALSE(wrapped.empty());
    EXPECT_GT(wrapped.front().min.y, wrapped.back().min.y + 20);

    struct Case {
        const char* path;
        const char* says;
    } cases[] = {{"/no/such/font.ttf", "cannot read font /no/such/font.ttf"},
                 {RAGTAG_CONTENT_DIR "/settings.json", "not a TrueType font"},
                 {"", "cannot read font"}};
    for (const Case& c : cases) {
        Font bad;
        std::string why;
        EXPECT_FALSE(bad.Load(c.path, &why)) << c.path;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_FALSE(bad.loaded());
        EXPECT_TRUE(bad.Layout("text", 30, 1, {0, 0}, {100, 100}).empty());
    }
}

// A padded label keeps its text off its box's rim, on every side, also when it shrinks to fit.
TEST(UiDraw, PaddingKeepsTextInsideTheBox) {
    World world;
    Screen::SetSize(1920, 1080);
    Entity* canvas = world.CreateEntity("Canvas");
    canvas->AddComponent<Canvas>();
    Entity* e = world.CreateEntity("Figures", &canvas->transform());
    e->AddComponent<UIRect>()->size = {300, 120};
    e->AddComponent<Image>()->sprite = "panel";
    Label* label = e->AddComponent<Label>();
    label->text = "Longest alive: Clubber (16 s)\nMost kills: Titan (2)";
    label->alignment = TextAlignment::Left;
    Font font;
    std::string error;
    ASSERT_TRUE(font.Load(Font::DefaultPath(), &error)) << error;
    auto glyphBounds = [&] {
        Rect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
        for (const UiQuad& q : BuildUiDrawList(world, &font).quads) {
            if (q.shape != UiShape::Text) continue;
            b.min = {std::min(b.min.x, q.screen.min.x), std::min(b.min.y, q.screen.min.y)};
            b.max = {std::max(b.max.x, q.screen.max.x), std::max(b.max.y, q.screen.max.y)};
        }
        return b;
    };
    const Rect box = {{960 - 150, 540 - 60}, {960 + 150, 540 + 60}};
    const Rect bare = glyphBounds();
    // Glyph quads carry a few pixels of the glyphs' own margin past the line.
    const float slack = 3;
    EXPECT_LT(bare.min.x, box.min.x + slack);  // flush left without padding
    label->padding = 20;
    const Rect padded = glyphBounds();
    EXPECT_GE(padded.min.x, box.min.x + 20 - slack);
    EXPECT_LE(padded.max.x, box.max.x - 20 + slack);
    EXPECT_GE(padded.min.y, box.min.y + 20 - slack);
    EXPECT_LE(padded.max.y, box.max.y - 20 + slack);
    // More padding than the box has room for draws nothing rather than outside it.
    label->padding = 400;
    for (const UiQuad& q : BuildUiDrawList(world, &font).quads) EXPECT_NE(q.shape, UiShape::Text);
}

// Faded-out subtrees draw nothing; a pressed button looks darker than an idle one.
TEST(UiDraw, FadesAndButtonLooks) {
    World world;
    Screen::SetSize(1920, 1080);
    Entity* canvas = world.CreateEntity("Canvas");
    canvas->AddComponent<Canvas>();
    Entity* button = world.CreateEntity("Button", &canvas->transform());
    button->AddComponent<UIRect>()->size = {200, 100};
    button->AddComponent<Image>()->sprite = "button";
    button->AddComponent<Button>();
    Font font;
    std::string error;
    ASSERT_TRUE(font.Load(Font::DefaultPath(), &error)) << error;
    Entity* label = world.CreateEntity("Label", &button->transform());
    label->AddComponent<UIRect>()->size = {200, 100};
    label->AddComponent<Label>()->text = "Start";

    UiDrawList idle = BuildUiDrawList(world, &font);
    ASSERT_GE(idle.quads.size(), 2u + 5u);  // panel rim and fill, five glyphs
    EXPECT_EQ(idle.quads.back().shape, UiShape::Text);

    auto* group = canvas->AddComponent<CanvasGroup>();
    group->setAlpha(0);
    EXPECT_TRUE(BuildUiDrawList(world, &font).quads.empty());
    group->setAlpha(0.5f);
    UiDrawList half = BuildUiDrawList(world, &font);
    ASSERT_EQ(half.quads.size(), idle.quads.size());
    EXPECT_NEAR(half.quads[1].color.a, idle.quads[1].color.a * 0.5f, 1e-4f);

    // Without a font, labels are left out and the rest stays.
    EXPECT_EQ(BuildUiDrawList(world, nullptr).quads.size(), 2u);
}

}  // namespace
