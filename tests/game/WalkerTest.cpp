// The humanoid rig walking: limbs follow the animated twin, the walker steers the hip.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/Animator.h"
#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "game/units/CharacterController.h"
#include "game/units/CopyLimb.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::CharacterController;

namespace {

using support::kFrame;

// Gives each test a fresh world with one walker from the scene, and keeps plain pointers to the
// parts the tests steer and measure. Those objects belong to world_, so the pointers are good only
// as long as it is. A missing walker stops SetUp before its children are looked up.
class Walker : public ::testing::Test {
protected:
    void SetUp() override {
        // The walker's scene over the game's content, where the rig lives.
        world_ = std::make_unique<World>(WorldOptions{support::TestContent("walker"), 1});
        world_->LoadSceneNow(0);
        walker_ = world_->FindEntity("Walker");
        ASSERT_TRUE(walker_);
        hip_ = walker_->FindChild("Hip")->GetComponent<Rigidbody>();
        controller_ = walker_->GetComponent<CharacterController>();
        animator_ = walker_->FindChild("Skeleton")->GetComponent<Animator>();
    }
    // Tilt of the pelvis from upright, degrees.
    float Tilt() const {
        // The y part of the turned up vector is the cosine of the tilt: 1 is upright, about 0.906
        // is 25 degrees, 0 is lying flat. Rounding can push it just past 1, where acos would give
        // NaN, hence the clamp.
        Vec3 up = hip_->rotation() * Vec3::up();
        return std::acos(std::clamp(up.y, -1.0f, 1.0f)) * kRad2Deg;
    }
    // Drops the height, so distances measure travel over the ground and not the hip's bobbing.
    Vec3 Flat(Vec3 v) const { return {v.x, 0, v.z}; }
    std::unique_ptr<World> world_;
    Entity* walker_ = nullptr;
    Rigidbody* hip_ = nullptr;
    CharacterController* controller_ = nullptr;
    Animator* animator_ = nullptr;
};

}  // namespace

TEST_F(Walker, WalksToItsTargetAndStaysUpright) {
    float worstTilt = 0;
    float seconds = 0;
    Vec3 target{10, 0, 0};
    // Ends on arrival within 0.5 or when the time runs out; the check on seconds after the loop
    // tells the two apart.
    while (seconds < 15 && Vec3::Distance(Flat(hip_->position()), target) > 0.5f) {
        world_->RunFrame(kFrame);
        seconds += kFrame;
        worstTilt = std::max(worstTilt, Tilt());
        // Needed inside the loop: a NaN distance compares false and would end it early, looking
        // like an arrival in good time.
        ASSERT_TRUE(std::isfinite(hip_->position().x));
    }
    EXPECT_LT(seconds, 15) << "hip at " << hip_->position().x << " " << hip_->position().z;
    EXPECT_LT(worstTilt, 25);
    EXPECT_TRUE(animator_->GetBool("Walk"));
}

TEST_F(Walker, SteeredByHandItWalksASquare) {
    controller_->IsManual = true;
    Vec3 start = Flat(hip_->position());
    struct Leg {
        Key key;
        Vec3 direction;
    };
    Vec3 corner = start;
    // The four directions cancel out, so equal legs lead back to the start.
    for (Leg leg : {Leg{Key::D, {1, 0, 0}},
                    {Key::W, {0, 0, 1}},
                    {Key::A, {-1, 0, 0}},
                    {Key::S, {0, 0, -1}}}) {
        Input::QueueKey(leg.key, true);
        for (int i = 0; i < 150; ++i) {
            world_->RunFrame(kFrame);
            ASSERT_LT(Tilt(), 25);
        }
        // The key has to be released before the next leg, or two directions would be held at once.
        Input::QueueKey(leg.key, false);
        for (int i = 0; i < 60; ++i) world_->RunFrame(kFrame);  // coast to a stop
        Vec3 moved = Flat(hip_->position()) - corner;
        // The dot product counts only progress along the leg; sideways drift neither helps nor
        // hurts.
        EXPECT_GT(Vec3::Dot(moved, leg.direction), 2.0f)
            << "leg along " << leg.direction.x << " " << leg.direction.z;
        // The next leg is measured from where this one really ended, so its error is not carried
        // over. The sum of the errors shows in the final distance to the start.
        corner = Flat(hip_->position());
    }
    EXPECT_LT(Vec3::Distance(corner, start), 2.0f);
}

TEST_F(Walker, WithoutInputItNeitherTurnsNorPushes) {
    controller_->IsManual = true;
    auto* hipJoint = walker_->FindChild("Hip")->GetComponent<ConfigurableJoint>();
    // Lets the rig settle first, so that the sag after spawning is not taken for drift from the
    // rest position.
    for (int i = 0; i < 120; ++i) world_->RunFrame(kFrame);
    Vec3 rest = Flat(hip_->position());
    for (int i = 0; i < 120; ++i) {
        world_->RunFrame(kFrame);
        EXPECT_FALSE(animator_->GetBool("Walk"));
    }
    EXPECT_LT(Quat::Angle(hipJoint->targetRotation(), Quat::identity()), 1e-3f);
    EXPECT_LT(Vec3::Distance(Flat(hip_->position()), rest), 0.15f);
    EXPECT_LT(Tilt(), 25);
}

TEST_F(Walker, LimbsWhoseTwinKeepsItsStartPoseGetTheIdentityTarget) {
    controller_->IsManual = true;
    // It must stay off for the second half too, where a playing animation could overwrite the
    // thigh rotation set by hand.
    animator_->setEnabled(false);  // the skeleton stays in its start pose
    world_->RunFrame(kFrame);
    world_->RunFrame(kFrame);
    int limbs = 0;
    for (auto* limb : walker_->GetComponentsInChildren<game::CopyLimb>()) {
        auto* joint = limb->entity().GetComponent<ConfigurableJoint>();
        EXPECT_LT(Quat::Angle(joint->targetRotation(), Quat::identity()), 1e-3f)
            << limb->entity().name;
        ++limbs;
    }
    // Guards against a loop that found no limbs and so checked nothing.
    EXPECT_EQ(limbs, 10);
    // Once the twin moves, the limb's target is the inverse of its turn from the start pose.
    Entity* twin = walker_->FindChild("Skeleton")->FindChild("Hip")->FindChild("ThighL");
    twin->transform().setLocalRotation(Quat::Euler(-30, 0, 0));
    world_->RunFrame(kFrame);
    world_->RunFrame(kFrame);
    auto* thigh = walker_->FindChild("Hip")->FindChild("ThighL")->GetComponent<ConfigurableJoint>();
    EXPECT_LT(Quat::Angle(thigh->targetRotation(), Quat::Euler(30, 0, 0)), 1e-2f);
}

TEST_F(Walker, AShoveStaggersItAndItRecovers) {
    controller_->IsManual = true;
    for (int i = 0; i < 60; ++i) world_->RunFrame(kFrame);
    Vec3 before = Flat(hip_->position());
    // The impulse goes to the hip alone; the other bodies feel it through the joints.
    hip_->AddForce({300, 0, 0}, ForceMode::Impulse);
    float worst = 0;
    for (int i = 0; i < 30; ++i) {
        world_->RunFrame(kFrame);
        // The peak may fall on any of these frames, so the largest tilt is kept, not the last.
        worst = std::max(worst, Tilt());
    }
    // Without these lower bounds a shove that had no effect would pass as a recovery.
    EXPECT_GT(Vec3::Distance(Flat(hip_->position()), before), 0.3f);  // it was pushed
    EXPECT_GT(worst, 3.0f);                                           // and staggered
    for (int i = 0; i < 180; ++i) world_->RunFrame(kFrame);
    EXPECT_LT(Tilt(), 15);  // back on its feet
    // An upright pelvis could still be sunk near the ground, so its height is checked as well.
    EXPECT_GT(hip_->position().y, 0.7f);
}

// Two crowds of 63 walk through each other: no body may turn NaN or leave the world.
TEST_F(Walker, TwoCrowdsWalkThroughEachOther) {
#if defined(__SANITIZE_ADDRESS__)
    const int steps = 300;  // the sanitizers slow each step tenfold
#else
    // At 0.02 s a step this is 30 simulated seconds, against 6 for the 300 steps above.
    const int steps = 1500;
#endif
    const Template* unit = Resources::Load("units/Walker");
    ASSERT_TRUE(unit);
    Entity* west = world_->CreateEntity("West");
    west->transform().setPosition({-15, 0, 0});
    Entity* east = world_->CreateEntity("East");
    east->transform().setPosition({15, 0, 0});
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 126; ++i) {
        bool blue = i < 63;
        int k = i % 63;
        // Each crowd is a block of 7 rows by 9 files, the rows stacked away from the middle. For i
        // = 70, k is 7: row 0, file 7, so x = 8 and z = 3 * 1.2 = 3.6. The last blue, i = 62,
        // stands at x = -13.4, z = 4.8.
        Vec3 at{(blue ? -8.0f : 8.0f) + (k / 9) * 0.9f * (blue ? -1 : 1), 0, (k % 9 - 4) * 1.2f};
        Entity* e = world_->Instantiate(*unit, at, Quat::identity());
        // Each crowd heads for the marker behind the other one, so their paths must cross.
        e->GetComponent<CharacterController>()->target = blue ? east : west;
        for (auto* b : e->GetComponentsInChildren<Rigidbody>()) bodies.push_back(b);
    }
    // Eleven bodies per unit, 1386 in all; the scene's own walker is not in the list.
    ASSERT_EQ(bodies.size(), 126u * 11);
    int physicsSteps = 0;
    while (physicsSteps < steps) {
        world_->RunFrame(kFrame);
        // Progress is read from the world's clock, not from the number of frames, so the run
        // covers the same simulated time whatever kFrame is.
        physicsSteps = static_cast<int>(Time::time() / 0.02f);
    }
    int bad = 0;
    for (Rigidbody* b : bodies) {
        Vec3 p = b->position();
        bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        // NaN fails every comparison and would slip through the bounds, so finiteness is tested on
        // its own.
        if (!finite || p.y < -5 || std::fabs(p.x) > 60 || std::fabs(p.z) > 60) ++bad;
    }
    EXPECT_EQ(bad, 0);
}
