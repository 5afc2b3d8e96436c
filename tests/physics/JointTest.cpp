// Driven joints: a pendulum held by its drive (stiffness, force limit, going limp), and the
// test ragdoll standing, taking a shove, thrown by a blast and falling once relaxed.
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

constexpr float kTarget = 30;  // degrees
constexpr float kMass = 10, kLength = 1, kG = 9.81f;

// Where a drive of spring k and force limit f holds the pendulum against gravity: the angle at
// which min(f, k × error) balances m g r sin(angle).
float HeldAngle(float k, float f) {
    float lo = 0, hi = kTarget * kDeg2Rad;
    for (int i = 0; i < 60; ++i) {
        const float mid = (lo + hi) / 2;
        const float drive = std::min(f, k * (kTarget * kDeg2Rad - mid));
        (drive > kMass * kG * kLength / 2 * std::sin(mid) ? lo : hi) = mid;
    }
    return lo * kRad2Deg;
}

// A 10 kg rod of 1 m hanging from the world, hinged about z (or turning about y); the drive
// aims at 30° about z.
Entity* MakePendulum(World& w, JointDrive drive, bool yaw = false) {
    Entity* p = w.CreateEntity("Pendulum");
    p->transform().setPosition({0, 5, 0});
    auto* rb = p->AddComponent<Rigidbody>();
    rb->mass = kMass;
    rb->angularDrag = 0;
    auto* rod = p->AddComponent<CapsuleCollider>();
    rod->radius = 0.05f;
    rod->height = kLength;
    rod->center = {0, -kLength / 2, 0};
    auto* j = p->AddComponent<ConfigurableJoint>();
    j->angularXMotion = JointMotion::Locked;
    j->angularYMotion = yaw ? JointMotion::Free : JointMotion::Locked;
    j->angularZMotion = yaw ? JointMotion::Locked : JointMotion::Free;
    j->angularYZDrive = drive;
    j->setTargetRotation(Quat::AngleAxis(-kTarget, Vec3::forward()));
    return p;
}

float Angle(Entity& p) {
    const Vec3 com = p.GetComponent<Rigidbody>()->worldCenterOfMass();
    return std::atan2(com.x, 5 - com.y) * kRad2Deg;
}

class JointTest : public PhysicsFixture {};

struct DriveCase {
    const char* name;
    JointDrive drive;
    float expected;  // degrees
    float tolerance;
};

TEST_F(JointTest, DriveHoldsAPendulumLikeASpringWithAForceLimit) {
    const DriveCase cases[] = {
        {"stiff", {5000, 100, 1000}, HeldAngle(5000, 1000), 0.05f},
        {"soft: sags by load / spring", {500, 50, 1000}, HeldAngle(500, 1000), 0.1f},
        {"force limit below the load", {5000, 10, 20}, HeldAngle(5000, 20), 0.2f},
        {"no spring: hangs", {0, 100, 1000}, 0, 0.05f},
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Entity* p = MakePendulum(w, c.drive);
        for (int i = 0; i < 250; ++i) w.RunFrame(0.02f);
        EXPECT_NEAR(Angle(*p), c.expected, c.tolerance);
        // It is at rest there, not swinging through.
        EXPECT_LT(p->GetComponent<Rigidbody>()->angularVelocity().magnitude(), 0.01f);
        EXPECT_NEAR(p->transform().position().y, 5, 1e-3f) << "the pivot holds";
    }
}

TEST_F(JointTest, SpringZeroGoesLimpButKeepsTheDamper) {
    Entity* p = MakePendulum(world, {5000, 30, 1000});
    Step(150);
    ASSERT_NEAR(Angle(*p), HeldAngle(5000, 1000), 0.05f);
    auto* j = p->GetComponent<ConfigurableJoint>();
    JointDrive relaxed = j->yzDrive();
    relaxed.positionSpring = 0;
    j->setAngularYZDrive(relaxed);
    float lowest = 90;
    for (int i = 0; i < 250; ++i) {
        Step();
        lowest = std::min(lowest, Angle(*p));
    }
    EXPECT_NEAR(Angle(*p), 0, 0.1f);
    // An undamped pendulum would swing through to -30°; this one is just overdamped.
    EXPECT_GT(lowest, -1.0f);
    // The damper alone: no spring pulls it back up after a push (a swing about the pivot at
    // 2 rad/s: the rod's centre, 0.5 m below it, moves at 1 m/s).
    p->GetComponent<Rigidbody>()->setAngularVelocity({0, 0, 2});
    p->GetComponent<Rigidbody>()->setVelocity({1, 0, 0});
    Step(5);
    EXPECT_GT(Angle(*p), 1.0f);
}

// Two bodies in free fall (no gravity between them matters), a 10 kg rod turning about its
// own axis against a box held at the rod's top by the joint, with only a damper on that axis.
struct DamperCase {
    float damper;
    float boxMass;
    float kept;  // of the relative speed after one step, as Bullet's own damping row left it
};

TEST_F(JointTest, DamperTakesAwayWhatBulletsDampingDoesInAStep) {
    // The "kept" figures were measured with Bullet 3.24's spring row at stiffness 0 and
    // auto-limited damping; the damper must do the same with no row in the solver.
    const DamperCase cases[] = {
        {1, 5, 0.977977f},   {1, 40, 0.990294f}, {10, 5, 0.779767f},
        {10, 40, 0.902934f}, {30, 5, 0.339302f}, {30, 40, 0.708804f},
    };
    for (const DamperCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "damper " << c.damper << ", box " << c.boxMass << " kg");
        World w{WorldOptions{kContent, 1}};
        Entity* box = w.CreateEntity("Box");
        box->transform().setPosition({0, 5.5f, 0});
        auto* rbox = box->AddComponent<Rigidbody>();
        rbox->mass = c.boxMass;
        rbox->angularDrag = 0;
        rbox->useGravity = false;
        box->AddComponent<BoxCollider>()->size = {0.4f, 0.3f, 0.5f};
        Entity* rod = w.CreateEntity("Rod");
        rod->transform().setPosition({0, 5, 0});
        auto* rb = rod->AddComponent<Rigidbody>();
        rb->mass = kMass;
        rb->angularDrag = 0;
        rb->useGravity = false;
        auto* shape = rod->AddComponent<CapsuleCollider>();
        shape->radius = 0.05f;
        shape->height = kLength;
        shape->center = {0, -kLength / 2, 0};
        auto* j = rod->AddComponent<ConfigurableJoint>();
        j->connectedBody = rbox;
        j->angularXMotion = JointMotion::Locked;
        j->angularYMotion = JointMotion::Free;
        j->angularZMotion = JointMotion::Locked;
        j->angularYZDrive = {0, c.damper, 1000};
        for (int i = 0; i < 2; ++i) w.RunFrame(0.02f);
        rb->setAngularVelocity({0, 8, 0});
        rbox->setAngularVelocity({0, 0, 0});
        w.RunFrame(0.02f);
        const float kept = (rb->angularVelocity().y - rbox->angularVelocity().y) / 8;
        EXPECT_NEAR(kept, c.kept, 2e-4f);
    }
}

TEST_F(JointTest, AHardSwingStopsAtItsLimit) {
    // A limp hinge limited to ±30° about z, swung at up to 20 rad/s: the limit holds however
    // fast the approach (the limit rows come back in time).
    for (float speed : {2.0f, 8.0f, 20.0f}) {
        SCOPED_TRACE(testing::Message() << speed << " rad/s");
        World w{WorldOptions{kContent, 1}};
        Entity* p = MakePendulum(w, {0, 0, 0});
        auto* j = p->GetComponent<ConfigurableJoint>();
        j->angularZMotion = JointMotion::Limited;
        j->angularZLimit = 30;
        w.RunFrame(0.02f);
        auto* rb = p->GetComponent<Rigidbody>();
        rb->setAngularVelocity({0, 0, speed});
        rb->setVelocity({speed * kLength / 2, 0, 0});
        float highest = 0;
        for (int i = 0; i < 100; ++i) {
            w.RunFrame(0.02f);
            highest = std::max(highest, Angle(*p));
        }
        EXPECT_LT(highest, 31.5f);
        if (speed >= 8) {
            EXPECT_GT(highest, 28.0f) << "it reached the limit";
        }
    }
}

TEST_F(JointTest, TargetRotationFollowsTheInverseConvention) {
    // target = inverse(current local) × start local follows a pose: aiming at the inverse of
    // +20° about y turns the body by +20° about y.
    Entity* p = MakePendulum(world, {5000, 100, 1000}, true);
    auto* j = p->GetComponent<ConfigurableJoint>();
    j->setTargetRotation(Quat::AngleAxis(20, Vec3::up()).inverse());
    Step(100);
    EXPECT_NEAR(p->transform().eulerAngles().y, 20, 0.2f);
    // A target that is no rotation is refused; the drive keeps the last one.
    ::testing::internal::CaptureStderr();
    j->setTargetRotation({std::nanf(""), 0, 0, 1});
    j->setTargetRotation({0, 0, 0, 0});
    Step(20);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("joint target"), std::string::npos);
    EXPECT_NEAR(p->transform().eulerAngles().y, 20, 0.2f);
}

class RagdollTest : public PhysicsFixture {
protected:
    void SetUp() override {
        Ground();
        figure = Ragdoll({0, 0, 0});
        ASSERT_NE(figure, nullptr);
        hip = figure->FindChild("Hip");
        ASSERT_NE(hip, nullptr);
        bodies = figure->GetComponentsInChildren<Rigidbody>();
    }
    bool AllFinite() const {
        for (auto* b : bodies)
            if (!Finite(b->position()) || !Finite(b->velocity())) return false;
        return true;
    }
    Entity* figure = nullptr;
    Entity* hip = nullptr;
    std::vector<Rigidbody*> bodies;
};

TEST_F(RagdollTest, StandsTenSeconds) {
    EXPECT_EQ(bodies.size(), 11u);
    float worst = 0;
    for (int i = 0; i < 500; ++i) {
        Step();
        worst = std::max(worst, Tilt(*hip));
    }
    EXPECT_LT(worst, 25);
    EXPECT_GT(hip->transform().position().y, 0.9f);
    EXPECT_TRUE(AllFinite());
    // Its limbs are held, not hanging: the head stays on top of the chest.
    const Entity* head = hip->FindChild("Chest")->FindChild("Head");
    EXPECT_GT(head->transform().position().y, 1.5f);
}

TEST_F(RagdollTest, RecoversFromAShove) {
    Step(100);
    hip->GetComponent<Rigidbody>()->AddForce({300, 0, 0}, ForceMode::Impulse);
    float worst = 0;
    for (int i = 0; i < 250; ++i) {
        Step();
        worst = std::max(worst, Tilt(*hip));
    }
    EXPECT_GT(hip->transform().position().x, 1) << "it was pushed";
    EXPECT_LT(Tilt(*hip), 25) << "worst on the way: " << worst;
    EXPECT_GT(hip->transform().position().y, 0.9f);
    EXPECT_TRUE(AllFinite());
}

TEST_F(RagdollTest, BlastThrowsItUpAndAway) {
    Step(50);
    const Vec3 start = hip->transform().position();
    const Vec3 bomb = start + Vec3{-1.5f, -start.y, 0};
    for (auto* b : bodies) b->AddExplosionForce(60, bomb, 5, 1, ForceMode::Impulse);
    float highest = 0;
    for (int i = 0; i < 100; ++i) {
        Step();
        highest = std::max(highest, hip->transform().position().y);
    }
    EXPECT_GT(highest, start.y + 0.5f);
    EXPECT_GT(hip->transform().position().x, start.x + 1);
    EXPECT_TRUE(AllFinite());
}

TEST_F(RagdollTest, FallsOnceItsDrivesRelax) {
    Step(50);
    // Death: springs to 0 (damper and force limit kept), the helper force pulls down.
    for (auto* j : figure->GetComponentsInChildren<ConfigurableJoint>()) {
        JointDrive x = j->xDrive(), yz = j->yzDrive();
        x.positionSpring = 0;
        yz.positionSpring = 0;
        j->setAngularXDrive(x);
        j->setAngularYZDrive(yz);
    }
    hip->GetComponent<ConstantForce>()->force = {0, -300, 0};
    Step(150);
    EXPECT_LT(hip->transform().position().y, 0.5f);
    EXPECT_TRUE(AllFinite());
}

}  // namespace
}  // namespace physics_test
