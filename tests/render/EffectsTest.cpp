// Effects as the renderer sees them: bursts from the pool show for their lifetime and then
// stop, blasts grow and fade and are gone within their duration, a hit's flash reaches every
// part that wears the struck figure's materials, and point lights are capped per frame.
#include <gtest/gtest.h>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/gl/DrawList.h"
#include "engine/render/Camera.h"
#include "engine/render/Effects.h"
#include "engine/render/Environment.h"
#include "engine/render/MeshRenderer.h"

using namespace engine;

namespace {

// A camera at (0, 5, -10) looking at the origin.
Mat4 View() {
    Vec3 eye{0, 5, -10};
    // The far plane is 500 away, so a light 190 units behind the eye is left out for its direction
    // and not for its distance.
    return Mat4::Perspective(60, 16.0f / 9, 0.3f, 500) *
           Mat4::View(eye, Quat::LookRotation((Vec3{} - eye).normalized()));
}

// Runs whole frames of 1/60 s, rounded to the nearest: 0.35 s gives 21. Without the added half, a
// product that lands just under a whole number would lose a frame to the cast.
void Advance(World& w, float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5f); ++i) w.RunFrame(1.0f / 60);
}

TEST(Effects, BurstsShowForTheirLifetimeInTheirOwnWorldOnly) {
    // Bursts belong to no object held here, so what an earlier test started is cleared first, and
    // the last call clears this test's own.
    effects::ClearBursts();
    World w;
    w.CreateEntity("Camera")->AddComponent<Camera>();
    w.RunFrame(1.0f / 60);
    struct Case {
        BurstKind kind;
        float seen;  // seconds after the start, still showing
    };
    for (Case c :
         {Case{BurstKind::Sparks, 0.2f}, {BurstKind::Dust, 0.4f}, {BurstKind::Puff, 0.7f}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        effects::Burst(c.kind, {0, 1, 0});
        DrawList list;
        list.Build(w, View());
        EXPECT_FALSE(list.billboards().empty()) << "nothing at the start";
        Advance(w, c.seen);
        list.Build(w, View());
        EXPECT_FALSE(list.billboards().empty()) << "gone too soon";
        Advance(w, effects::BurstLifetime(c.kind) - c.seen + 0.1f);
        list.Build(w, View());
        EXPECT_TRUE(list.billboards().empty()) << "still there after its lifetime";
    }
    // Another world draws none of this world's bursts.
    effects::Burst(BurstKind::Sparks, {0, 1, 0});
    // One frame of 1/60 s is far too short for the sparks to end, since the loop saw them at 0.2
    // s, so an empty list here means they were left out for belonging elsewhere.
    World other;
    other.CreateEntity("Camera")->AddComponent<Camera>();
    other.RunFrame(1.0f / 60);
    DrawList list;
    list.Build(other, View());
    EXPECT_TRUE(list.billboards().empty());
    effects::ClearBursts();
}

TEST(Effects, BlastsGrowFadeAndAreGoneWithinTheirDuration) {
    World w;
    Entity* e = w.CreateEntity("Blast");
    auto* b = e->AddComponent<Blast>();
    b->shape = BlastShape::Fireball;
    b->radius = 3;
    b->duration = 0.6f;
    w.RunFrame(1.0f / 60);
    float r0 = 0, r1 = 0;
    Color c0, c1;
    ASSERT_TRUE(b->Now(&r0, &c0));
    // Eighteen frames reach about the middle of the 0.6 s, where the blast must still be live; the
    // 21 frames further down take it to about 0.65 s, past its end.
    Advance(w, 0.3f);
    ASSERT_TRUE(b->Now(&r1, &c1));
    EXPECT_GT(r1, r0) << "it grows";
    EXPECT_LE(r1, 3.0f);
    EXPECT_LT(c1.a, c0.a) << "it fades";
    DrawList list;
    list.Build(w, View());
    ASSERT_FALSE(list.visible().empty());
    EXPECT_TRUE(list.visible().back().transparent) << "a blast never hides what is behind it";
    Advance(w, 0.35f);
    EXPECT_FALSE(b->Now(&r1, &c1));
    list.Build(w, View());
    EXPECT_TRUE(list.visible().empty()) << "gone after its duration";
}

TEST(Effects, AHitFlashesEveryPartOfTheFigureForAMoment) {
    World w;
    Entity* body = w.CreateEntity("Body");
    auto* r = body->AddComponent<MeshRenderer>();
    r->mesh = "box";
    r->materials = {Material{"Team1", {0.1f, 0.2f, 0.9f}}};
    Entity* limb = w.CreateEntity("Limb");
    limb->transform().setPosition({1, 0, 0});
    auto* lr = limb->AddComponent<MeshRenderer>();
    lr->mesh = "sphere";
    // The limb sets no materials of its own and points at the body's renderer, which is why a
    // flash set on the body alone must reach it.
    lr->materialsOf = r;
    w.RunFrame(1.0f / 60);
    auto flashes = [&] {
        DrawList list;
        list.Build(w, View(), Time::unscaledTime());
        int flashing = 0, parts = 0;
        for (const DrawBatch& batch : list.visible())
            for (std::size_t i = 0; i < batch.count(); ++i) {
                ++parts;
                // Floats 0 to 15 are the matrix and 16 to 19 the colour, then come stretch and
                // pattern, so the flash is at 22; the second instance of a batch has it at
                // kFloatsPerInstance + 22.
                flashing += batch.instances[i * kFloatsPerInstance + 22] > 0 ? 1 : 0;
            }
        // Without this count, a list that dropped both parts would pass the checks for no flash.
        EXPECT_EQ(parts, 2);
        return flashing;
    };
    EXPECT_EQ(flashes(), 0);
    r->Flash(0.12f);
    EXPECT_EQ(flashes(), 2) << "the limb wears the body's materials, so it flashes too";
    Advance(w, 0.2f);
    EXPECT_EQ(flashes(), 0) << "the flash is brief";
}

TEST(Effects, PointLightsAreCappedPerFrame) {
    World w;
    // Nine lanterns stand in a row from x = -4 to 4, in front of the camera; the equality below
    // needs the cap to be at most nine.
    for (int i = 0; i < 9; ++i) {
        Entity* e = w.CreateEntity("Lantern");
        e->transform().setPosition({static_cast<float>(i) - 4, 1, 0});
        e->AddComponent<PointLight>();
    }
    // Out of view, however many: none.
    Entity* far = w.CreateEntity("Behind");
    far->transform().setPosition({0, 1, -200});
    far->AddComponent<PointLight>();
    w.RunFrame(1.0f / 60);
    DrawList list;
    list.Build(w, View());
    EXPECT_EQ(list.lights().size(), DrawList::kMaxPointLights);
    for (const PointLightData& l : list.lights()) EXPECT_GT(l.position.z, -50);

    // The night's lanterns come with its dressing.
    std::vector<SceneryPiece> pieces;
    std::vector<PointLightData> lights;
    Environment::BuildScenery("night", &pieces, &lights);
    EXPECT_GE(lights.size(), 1u);
    EXPECT_LE(lights.size(), DrawList::kMaxPointLights);
}

}  // namespace
