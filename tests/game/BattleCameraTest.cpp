// The battle camera's own flying: the planning view that frames both placement areas at phone
// sizes, and the camera that follows the fight, hands over to the player and frames the
// survivors, without touching the fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "game/battle/BattleCamera.h"
#include "game/battle/BattleSystem.h"
#include "game/units/Movement.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"

using namespace engine;

namespace {

using support::kFrame;

class BattleCam : public ::testing::Test {
protected:
    void SetUp() override { Audio::Install(MakeNullAudioBackend()); }
    void TearDown() override { Screen::SetSize(1920, 1080); }

    support::MemoryPrefs prefs_;
};

// How tall a unit of the rig stands: from its feet (the template's root, on the ground) to
// the top of its head collider, measured on a copy standing in the world.
float RigHeight(World& world, Vec3 at) {
    const Template* unit = world.content()->FindTemplate("units/Brawler");
    EXPECT_TRUE(unit);
    if (!unit) return 0;
    Entity* e = world.Instantiate(*unit, at, Quat::identity());
    Entity* head = e->FindChild("Hip")->FindChild("Chest")->FindChild("Head");
    const auto* ball = head->GetComponent<SphereCollider>();
    const float top =
        (head->transform().position() + head->transform().rotation() * ball->center).y +
        ball->radius;
    world.Destroy(e);
    return top - at.y;
}

struct Shot {
    float unitPx = 0;    // a unit at the blue area's centre, feet to head, on the screen
    float redPx = 0;     // the same at the red area's centre
    float fill = 0;      // the widest span of the two areas, as a share of the screen's width
    bool inside = true;  // every corner of both areas (and a unit's height over them) on screen
};

void PlanningShot(int width, int height, Shot& s) {
    Screen::SetSize(width, height);
    World world({support::GameContent(), 1});
    game::BattleSystem* battle = support::EnterBattle(world, 1, {});
    ASSERT_TRUE(battle);
    support::Seconds(world, 1.5f);  // the flight home takes a second
    const Camera* cam = Camera::main();
    ASSERT_TRUE(cam);
    // The red area is hidden in the campaign, but the red army stands on it.
    const Entity* areas[] = {battle->PlaceAreaBlue.get(), battle->PlaceAreaRed.get()};
    ASSERT_TRUE(areas[0] && areas[1]);
    auto centre = [&](const Entity* area) {
        return Vec3::Scale(area->transform().position(), Vec3{1, 0, 1});
    };
    const Vec3 blue = centre(areas[0]), red = centre(areas[1]);
    const float tall = RigHeight(world, blue);
    EXPECT_GT(tall, 1.5f);
    auto px = [&](Vec3 feet) {
        return cam->WorldToScreenPoint(feet + Vec3{0, tall, 0}).y - cam->WorldToScreenPoint(feet).y;
    };
    s.unitPx = px(blue);
    s.redPx = px(red);
    float lo = 1e9f, hi = -1e9f;
    for (const Entity* area : areas) {
        const Vec3 half = area->GetComponent<BoxCollider>()->size * 0.5f;
        const Vec3 c = area->transform().position();
        for (float dx : {-half.x, half.x})
            for (float dz : {-half.z, half.z})
                for (float up : {0.0f, tall}) {
                    const Vec3 p = cam->WorldToScreenPoint(c + Vec3{dx, up, dz});
                    lo = std::min(lo, p.x);
                    hi = std::max(hi, p.x);
                    s.inside = s.inside && p.z > 0 && p.x >= -0.5f && p.x <= width + 0.5f &&
                               p.y >= -0.5f && p.y <= height + 0.5f;
                }
    }
    s.fill = (hi - lo) / static_cast<float>(width);
    std::printf("planning view %dx%d: unit %.0f px (red area %.0f px), areas %.0f%% of the width\n",
                width, height, s.unitPx, s.redPx, s.fill * 100);
}

}  // namespace

// The planning view frames both areas on the screen it has: a unit in the blue area is at
// least 60 px tall on a wide phone (it was 38), both areas whole on the screen, and they span
// most of its width, upright or turned.
TEST_F(BattleCam, PlanningFramesBothAreasAtPhoneSizes) {
    Shot wide, upright;
    PlanningShot(2400, 1080, wide);
    EXPECT_GE(wide.unitPx, 60);
    EXPECT_GE(wide.redPx, 45);
    EXPECT_TRUE(wide.inside);
    EXPECT_GE(wide.fill, 0.6f);

    PlanningShot(1080, 2400, upright);
    EXPECT_GE(upright.unitPx, 55);
    EXPECT_TRUE(upright.inside);
    EXPECT_GE(upright.fill, 0.9f);
}

// In battle the camera follows the fight: it glides from the planning pose (never a jump
// beyond its speed bound), frames the living units, hands over the moment the player flies
// it, takes it back after the idle seconds or at the follow button, and once the round is
// decided frames the survivors.
TEST_F(BattleCam, FollowsHandsOverResumesAndFramesTheSurvivors) {
    Screen::SetSize(2400, 1080);
    World world({support::GameContent(), 3});
    game::BattleSystem* battle = support::EnterBattle(world, 1, {.sandbox = true});
    ASSERT_TRUE(battle);
    support::Seconds(world, 1.5f);
    const int brawler = support::RosterIndex(*battle, "units/Brawler");
    for (float x : {-8.0f, 0.0f, 8.0f}) {
        ASSERT_TRUE(support::Place(world, *battle, brawler, {x, 0, -6}));
        ASSERT_TRUE(support::Place(world, *battle, brawler, {x, 0, 10}));
    }
    Camera* cam = Camera::main();
    ASSERT_TRUE(cam);
    auto* follow = cam->entity().GetComponent<game::BattleCamera>();
    ASSERT_TRUE(follow);
    auto* free = cam->entity().GetComponent<game::FreeCam>();
    ASSERT_TRUE(free);
    Entity* button = world.FindEntity("Canvas")->FindChild("FollowButton");
    ASSERT_TRUE(button);
    support::StartBattle(*battle);
    // Nobody falls to the fight itself: the test decides who is left, below.
    for (const auto* team : {&battle->Team1Stats, &battle->Team2Stats})
        for (const auto& unit : *team) unit->health = 1e6f;

    Transform& t = cam->transform();
    const float bound = follow->maxSpeed * kFrame + 1e-4f;
    float largest = 0;
    auto watch = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            const Vec3 before = t.position();
            world.RunFrame(kFrame);
            largest = std::max(largest, (t.position() - before).magnitude());
        }
    };
    const Vec3 planned = t.position();
    watch(1);
    EXPECT_GT((t.position() - planned).magnitude(), 0) << "the camera does not follow";
    watch(4 * 60);
    EXPECT_LE(largest, bound) << "a cut";
    EXPECT_TRUE(follow->isFollowing());
    EXPECT_FALSE(button->activeSelf());
    // Every living unit's hip is on the screen, seen from above at the follow pitch.
    for (const auto* team : {&battle->Team1Stats, &battle->Team2Stats})
        for (const auto& unit : *team) {
            const Vec3 p = cam->WorldToScreenPoint(unit->hip->transform().position());
            EXPECT_GT(p.z, 0);
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 2400);
            EXPECT_GE(p.y, 0);
            EXPECT_LE(p.y, 1080);
        }
    EXPECT_NEAR(t.eulerAngles().x, follow->followPitch, 1);

    // The zoom button hands the camera over at once; it flies as FreeCam flies it.
    free->ZoomIn();
    world.RunFrame(kFrame);
    EXPECT_FALSE(follow->isFollowing());
    EXPECT_TRUE(button->activeSelf());
    Vec3 flown = t.position();
    support::Frames(world, 30);
    EXPECT_GT(Vec3::Dot(t.position() - flown, t.forward()), 1) << "the zoom did not fly it";
    free->StopZoom();
    // Left alone, it stays the player's for the idle seconds, then follows again.
    flown = t.position();
    support::Seconds(world, follow->idleSeconds - 0.5f);
    EXPECT_FALSE(follow->isFollowing());
    EXPECT_EQ(t.position(), flown);
    support::Seconds(world, 1);
    EXPECT_TRUE(follow->isFollowing());
    EXPECT_FALSE(button->activeSelf());
    // The follow button takes it back at once.
    free->ZoomOut();
    world.RunFrame(kFrame);
    free->StopZoom();
    EXPECT_FALSE(follow->isFollowing());
    follow->Follow();
    largest = 0;
    watch(2);
    EXPECT_TRUE(follow->isFollowing());
    EXPECT_GT(largest, 0);

    // The round decided with two blue units left: the camera frames them and nobody else.
    for (const auto& unit : battle->Team2Stats) {
        unit->health = 0;
        unit->CheckDeath();
    }
    battle->Team1Stats[0]->health = 0;
    battle->Team1Stats[0]->CheckDeath();
    largest = 0;
    watch(6 * 60);
    ASSERT_TRUE(battle->IsRoundFinished);
    EXPECT_LE(largest, bound);
    Vec3 target;
    Quat rotation;
    const std::vector<Vec3> survivors = follow->LivingBounds();
    ASSERT_EQ(survivors.size(), 8u);
    ASSERT_TRUE(follow->FramingPose(survivors, &target, &rotation));
    EXPECT_LT((t.position() - target).magnitude(), 0.5f) << "not framing the survivors";
    // A dead unit lying far off does not widen the framing.
    battle->Team2Stats[0]->hip->transform().setPosition({25, 1, 25});
    const std::vector<Vec3> again = follow->LivingBounds();
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_LT((again[i] - survivors[i]).magnitude(), 1e-3f) << "the framing counts the dead";
}

// Where the camera flies is no part of the fight: the same battle with the camera following
// and with it left where planning put it ends in the same state.
TEST_F(BattleCam, FollowingLeavesTheFightAsItWas) {
    app::BattleSetup s;
    s.seed = 5;
    s.maxSeconds = 15;
    for (int i = 0; i < 6; ++i) {
        const float x = -7.5f + 3.0f * static_cast<float>(i);
        s.blue.push_back({i % 4, "", x, -5.5f, "blue"});
        s.red.push_back({(i + 1) % 4, "", -x, 5.5f, "red"});
    }
    auto play = [&](bool follow) {
        auto w = std::make_unique<World>(WorldOptions{support::GameContent(), s.seed});
        w->LoadSceneNow(0);
        w->RunFrame(kFrame);
        app::BattleSetup setup = s;
        if (!follow)
            setup.onFightStart = [] {
                for (auto* c : World::Current().FindObjectsOfType<game::BattleCamera>())
                    c->setEnabled(false);
            };
        return app::PlayBattle(*w, setup);
    };
    const app::BattleResult followed = play(true), still = play(false);
    EXPECT_EQ(followed.hash, still.hash);
    EXPECT_EQ(followed.winner, still.winner);
    EXPECT_EQ(followed.simulatedSeconds, still.simulatedSeconds);
}

// The framing itself: every point inside the band, and as close as that allows (one step
// nearer along the view and some point leaves it), for wide and upright screens, steep and
// flat views and a band off the centre.
TEST(FramePoints, FitsEveryPointInTheBandAsCloseAsItCan) {
    struct Case {
        float pitch, yaw, aspect;
        ScreenBand band;
    } cases[] = {
        {40, 0, 2400.0f / 1080, {0.01f, 0.27f, 0.99f, 0.88f}},
        {40, 0, 1080.0f / 2400, {0.01f, 0.42f, 0.99f, 0.85f}},
        {80, 30, 16.0f / 9, {0, 0, 1, 1}},
        {20, -120, 4.0f / 3, {0.2f, 0.1f, 0.7f, 0.6f}},
    };
    const std::vector<Vec3> points = {{-12, 0, -13}, {12, 0, -13}, {-12, 1.9f, 13},
                                      {12, 0, 13},   {3, 4, 0},    {-5, 0, 2}};
    for (const Case& c : cases) {
        const Quat rotation = Quat::Euler(c.pitch, c.yaw, 0);
        Vec3 at;
        ASSERT_TRUE(FramePoints(points, rotation, 60, c.aspect, c.band, 1, &at));
        // Screen fractions of a point seen from `from`.
        auto seen = [&](Vec3 from, Vec3 p, float* x, float* y) {
            const Vec3 local = rotation.inverse() * (p - from);
            const float t = std::tan(30 * kDeg2Rad);
            *x = (local.x / (local.z * t * c.aspect) + 1) * 0.5f;
            *y = (local.y / (local.z * t) + 1) * 0.5f;
            return local.z;
        };
        auto inside = [&](Vec3 from) {
            for (Vec3 p : points) {
                float x, y;
                if (seen(from, p, &x, &y) < 1 - 1e-3f) return false;
                if (x < c.band.left - 1e-3f || x > c.band.right + 1e-3f ||
                    y < c.band.bottom - 1e-3f || y > c.band.top + 1e-3f)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(inside(at)) << c.pitch << " " << c.aspect;
        EXPECT_FALSE(inside(at + rotation * Vec3{0, 0, 0.2f})) << c.pitch << " " << c.aspect;
    }
    Vec3 unused;
    EXPECT_FALSE(FramePoints({}, Quat::identity(), 60, 1, {}, 1, &unused));
}
