// The battle camera's control: zoom steps, mode switch, velocity per step, pitch limits.
#include <gtest/gtest.h>

#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "game/battle/FreeCam.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::FreeCam;

namespace {

using support::kFrame;

// A private number of the control, read through the registry as tools read it.
float Read(Component& c, const char* field) {
    return support::Field<float>(c, field);
}

// A flying camera: a body without gravity, as the battle scenes have it.
class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        e = world.CreateEntity("Camera");
        e->transform().SetPositionAndRotation({0, 24, -23}, Quat::Euler(60, 0, 0));
        body = e->AddComponent<Rigidbody>();
        body->useGravity = false;
        e->AddComponent<SphereCollider>();
        cam = e->AddComponent<FreeCam>();
    }
    void Frames(int n) { support::Frames(world, n); }
    bool Near(Vec3 a, Vec3 b) { return (a - b).magnitude() < 1e-3f; }

    World world;
    Entity* e = nullptr;
    Rigidbody* body = nullptr;
    FreeCam* cam = nullptr;
};

}  // namespace

TEST_F(Camera, ZoomStepsAddUpAndStopAtOnce) {
    Frames(1);
    cam->ZoomIn();
    cam->ZoomIn();
    cam->ZoomOut();
    EXPECT_EQ(Read(*cam, "zoomIncrease"), cam->originalSpeed);
    cam->StopZoom();
    EXPECT_EQ(Read(*cam, "zoomIncrease"), 0);
    EXPECT_EQ(Read(*cam, "currSpeed"), 500);
}

TEST_F(Camera, PlanningIgnoresZoomAndBattleFliesForwardsByIt) {
    Frames(1);
    cam->ZoomIn();
    Frames(3);
    EXPECT_EQ(body->velocity(), Vec3::zero());
    EXPECT_TRUE(Near(e->transform().position(), {0, 24, -23}));

    cam->isPlanning = false;
    Frames(1);
    // 500 × 0.02 s: 10 units a second along the camera's forward axis.
    EXPECT_TRUE(Near(body->velocity(), e->transform().forward() * 10));
    Vec3 before = e->transform().position();
    Frames(3);
    EXPECT_GT(Vec3::Dot(e->transform().position() - before, e->transform().forward()), 0.2f);

    // Disabling stops it on the spot.
    cam->setEnabled(false);
    EXPECT_EQ(body->velocity(), Vec3::zero());
}

TEST_F(Camera, DisablingBeforeTheFirstFrameFindsNoBodyAndDoesNothing) {
    cam->setEnabled(false);
    EXPECT_EQ(Read(*cam, "currSpeed"), 0);
    cam->setEnabled(true);
    Frames(1);
    EXPECT_EQ(Read(*cam, "currSpeed"), 500);
}

TEST_F(Camera, EnablingTakesYawAndPitchFromThePoseWithinNinetyDegrees) {
    struct Case {
        Vec3 euler;
        float yaw, pitch;
    };
    const Case cases[] = {
        {{60, 30, 0}, 30, -60},
        {{0, 270, 0}, 270, 0},
        {{300, 0, 0}, 0, -90},  // pitched up: reported as 300, clamped
    };
    for (const Case& c : cases) {
        e->transform().setRotation(Quat::Euler(c.euler));
        cam->setEnabled(false);
        cam->setEnabled(true);
        EXPECT_NEAR(Read(*cam, "rotationX"), c.yaw, 1e-3) << c.euler.x;
        EXPECT_NEAR(Read(*cam, "rotationY"), c.pitch, 1e-3) << c.euler.x;
    }
}

TEST_F(Camera, InBattleOnlyTheRotateStickOrTheSecondaryButtonTurnsIt) {
    // A rolled camera: turning rebuilds the rotation from yaw and pitch alone.
    e->transform().setRotation(Quat::Euler(30, 45, 10));
    cam->setEnabled(false);
    cam->setEnabled(true);
    cam->isPlanning = false;
    Frames(2);
    EXPECT_NEAR(Quat::Angle(e->transform().rotation(), Quat::Euler(30, 45, 10)), 0, 0.05f);

    Input::QueuePointerButton(1, true);
    Frames(2);
    EXPECT_NEAR(Quat::Angle(e->transform().rotation(), Quat::Euler(30, 45, 0)), 0, 0.05f);
    Input::QueuePointerButton(1, false);
    Frames(1);
}

TEST_F(Camera, InBattleTheMouseTurnsItLikeTheRotateStickWhileTheSecondaryButtonIsHeld) {
    // Pitched down by 30 degrees, facing +z: yaw 0, pitch -30.
    e->transform().setRotation(Quat::Euler(30, 0, 0));
    cam->setEnabled(false);
    cam->setEnabled(true);
    cam->isPlanning = false;
    Vec2 mouse{960, 540};
    auto moveBy = [&](Vec2 d) {
        mouse = mouse + d;
        Input::QueuePointerMove(mouse);
        Frames(3);  // at least one physics step, whatever the frame holds
    };
    Input::QueuePointerMove(mouse);  // the first sight of the mouse turns nothing
    Frames(2);

    // Moved without the button: nothing.
    moveBy({200, 150});
    EXPECT_NEAR(Read(*cam, "rotationX"), 0, 1e-3);
    EXPECT_NEAR(Read(*cam, "rotationY"), -30, 1e-3);

    Input::QueuePointerButton(1, true);
    Frames(2);
    EXPECT_NEAR(Read(*cam, "rotationX"), 0, 1e-3);  // held still: nothing yet

    // Right turns right (yaw up, as the stick pushed right), up looks up; more moves turn more.
    moveBy({100, 0});
    const float yaw = Read(*cam, "rotationX");
    EXPECT_GT(yaw, 5);
    EXPECT_NEAR(Read(*cam, "rotationY"), -30, 1e-3);
    moveBy({100, 0});
    EXPECT_NEAR(Read(*cam, "rotationX"), 2 * yaw, 0.05f);
    moveBy({0, 50});
    const float pitch = Read(*cam, "rotationY");
    EXPECT_NEAR(pitch, -30 + yaw / 2, 0.05f);
    // The entity follows: yaw about up, then the pitch.
    const Quat want = Quat::AngleAxis(2 * yaw, Vec3::up()) * Quat::AngleAxis(pitch, Vec3(-1, 0, 0));
    EXPECT_NEAR(Quat::Angle(e->transform().rotation(), want), 0, 0.05f);
    // Pitch stays within -90..90 however far the mouse goes.
    moveBy({0, 5000});
    EXPECT_NEAR(Read(*cam, "rotationY"), 90, 1e-3);

    // Released: moves turn nothing again; nor do they in planning.
    Input::QueuePointerButton(1, false);
    Frames(2);
    const float before = Read(*cam, "rotationX");
    moveBy({300, 0});
    EXPECT_NEAR(Read(*cam, "rotationX"), before, 1e-3);
    cam->isPlanning = true;
    Input::QueuePointerButton(1, true);
    Frames(2);
    moveBy({300, 0});
    EXPECT_NEAR(Read(*cam, "rotationX"), before, 1e-3);
    Input::QueuePointerButton(1, false);
    Frames(1);
}

// The battle's camera has no body: it moves its transform by the velocity a body would have
// been given, the same 10 units a second forward per zoom step, and never sinks below its
// floor; in planning the zoom moves it no more than a body.
TEST(FreeCamWithoutBody, FliesByTheSameVelocityAndStaysAboveTheFloor) {
    World world;
    Entity* e = world.CreateEntity("Camera");
    e->transform().SetPositionAndRotation({0, 24, -23}, Quat::Euler(60, 0, 0));
    auto* cam = e->AddComponent<FreeCam>();
    support::Frames(world, 1);
    cam->ZoomIn();
    support::Frames(world, 6);
    EXPECT_EQ(e->transform().position(), Vec3(0, 24, -23));

    cam->isPlanning = false;
    const Vec3 before = e->transform().position();
    support::Seconds(world, 1);
    // One second of 50 Hz steps at 500 x 0.02: 10 units along the forward axis.
    const Vec3 moved = e->transform().position() - before;
    EXPECT_NEAR(Vec3::Dot(moved, e->transform().forward()), 10, 0.25f);
    EXPECT_NEAR(
        (moved - e->transform().forward() * Vec3::Dot(moved, e->transform().forward())).magnitude(),
        0, 1e-3f);
    // Diving on, it comes to rest at its floor.
    support::Seconds(world, 5);
    EXPECT_NEAR(e->transform().position().y, cam->floorHeight, 1e-4f);
    cam->StopZoom();
    const Vec3 rest = e->transform().position();
    support::Frames(world, 10);
    EXPECT_EQ(e->transform().position(), rest);
}
