// Figures at rest sleep: a drive whose goal sways by a few degrees (an idle animation) lets its
// bodies fall asleep, and a goal well away from it wakes them and is reached.
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

// A crate on the ground with a lid on top that turns about y under its joint's drive.
struct Figure {
    Rigidbody* base = nullptr;
    Rigidbody* lid = nullptr;
    ConfigurableJoint* joint = nullptr;
};

class SleepTest : public PhysicsFixture {
protected:
    Figure MakeFigure(float x) {
        Figure f;
        f.base = Box("Base", {x, 0.5f, 0}, {1, 1, 1}, 2)->GetComponent<Rigidbody>();
        Entity* lid = Box("Lid", {x, 1.1f, 0}, {0.8f, 0.2f, 0.8f}, 1);
        f.lid = lid->GetComponent<Rigidbody>();
        f.joint = lid->AddComponent<ConfigurableJoint>();
        f.joint->connectedBody = f.base;
        f.joint->anchor = {0, -0.1f, 0};
        f.joint->angularXMotion = JointMotion::Locked;
        f.joint->angularYMotion = JointMotion::Free;
        f.joint->angularZMotion = JointMotion::Locked;
        f.joint->setAngularYZDrive({300, 10, 1000});
        return f;
    }
};

float LidYaw(const Figure& f) {
    const Vec3 x = f.lid->entity().transform().rotation() * Vec3::right();
    return std::atan2(-x.z, x.x) * kRad2Deg;
}

TEST_F(SleepTest, AnIdleSwayLetsAFigureSleepAndAFarGoalWakesIt) {
    // Side by side, far apart: a goal that keeps still and one that sways by 3 degrees with
    // a period of 3 s, as the idle animation does.
    Ground();
    const float sways[] = {0, 3};
    Figure f[2] = {MakeFigure(-10), MakeFigure(10)};
    bool slept[2] = {false, false};
    for (int i = 0; i < 400; ++i) {
        for (int k = 0; k < 2; ++k) {
            const float yaw =
                sways[k] * std::sin(static_cast<float>(i) * 0.02f * 2 * 180 * kDeg2Rad / 3);
            f[k].joint->setTargetRotation(Quat::AngleAxis(yaw, Vec3::up()));
        }
        Step();
        for (int k = 0; k < 2; ++k)
            slept[k] = slept[k] || (f[k].base->IsSleeping() && f[k].lid->IsSleeping());
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(sways[k]);
        EXPECT_TRUE(slept[k]);
        EXPECT_TRUE(f[k].base->IsSleeping());
        EXPECT_TRUE(f[k].lid->IsSleeping());
    }

    // A goal 30 degrees away is a new goal: the figure wakes and turns to it.
    for (Figure& g : f) g.joint->setTargetRotation(Quat::AngleAxis(30, Vec3::up()));
    Step();
    for (Figure& g : f) EXPECT_FALSE(g.lid->IsSleeping());
    Step(100);
    // (The lid's friction on the crate holds it a few degrees short.)
    for (Figure& g : f) {
        EXPECT_GT(std::fabs(LidYaw(g)), 24);
        EXPECT_LT(std::fabs(LidYaw(g)), 31);
    }
}

}  // namespace
}  // namespace physics_test
