#include "engine/anim/Animator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"

// Counts heap allocations while a test asks for it, to show the steady state allocates nothing.
// The replacement operator new takes its memory from malloc, so delete hands it back to free,
// which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};
}  // namespace

namespace {
void* CountedAlloc(std::size_t size) noexcept {
    if (g_countAllocations.load(std::memory_order_relaxed)) ++g_allocations;
    return std::malloc(size ? size : 1);
}
}  // namespace

// Every plain form, so that each allocation and its release meet the same allocator.
void* operator new(std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

using engine::Animator;
using engine::Entity;
using engine::Quat;
using engine::Vec3;

constexpr float kFrame = 1.0f / 60;

// Degrees between two rotations, precise for small angles.
double AngleBetween(Quat a, Quat b) {
    Quat d = a.inverse() * b;
    double v = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    return 2 * std::atan2(v, std::fabs(double(d.w))) * 180 / 3.14159265358979;
}

Entity* FindBelow(Entity& e, const std::string& name) {
    if (e.name == name) return &e;
    for (auto& c : e.children())
        if (Entity* f = FindBelow(*c, name)) return f;
    return nullptr;
}

// A three-bone arm (UpperArm > Forearm > Hand) from tests/content/anim, playing rigs/arm.json:
// idle, walk (looping), attack and show (one-shot); Hand rests at (0, 0, 15).
class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override { arm_ = Spawn(); }

    Animator* Spawn() {
        const engine::Template* t = content_.FindTemplate("units/Arm");
        EXPECT_NE(t, nullptr);
        Entity* e = world_.Instantiate(*t);
        return e->GetComponent<Animator>();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world_.RunFrame(kFrame);
    }
    // The states entered over n frames, in order.
    std::vector<std::string> Play(int n, Animator* a = nullptr) {
        a = a ? a : arm_;
        std::vector<std::string> entered;
        std::string last = a->currentState();
        for (int i = 0; i < n; ++i) {
            world_.RunFrame(kFrame);
            if (a->currentState() != last) entered.push_back(last = a->currentState());
        }
        return entered;
    }
    Quat Local(const char* bone, Animator* a = nullptr) {
        Entity* b = FindBelow((a ? a : arm_)->entity(), bone);
        EXPECT_NE(b, nullptr) << bone;
        return b ? b->transform().localRotation() : Quat{};
    }
    void ExpectPose(const char* bone, Quat want, const std::string& when, Animator* a = nullptr) {
        Quat got = Local(bone, a);
        EXPECT_LT(AngleBetween(got, want), 0.05)
            << bone << " " << when << ": got " << got.eulerAngles().x << " " << got.eulerAngles().y
            << " " << got.eulerAngles().z;
    }
    void ExpectPose(const char* bone, Vec3 euler, const std::string& when, Animator* a = nullptr) {
        ExpectPose(bone, Quat::Euler(euler), when, a);
    }

    engine::Content content_{RAGTAG_TEST_CONTENT_DIR "/anim"};
    engine::World world_;
    Animator* arm_ = nullptr;
};

TEST_F(AnimatorTest, LoopingClipPosesAtKnownTimes) {
    // walk: UpperArm 30 -> 70 -> 50 over 0, 0.5, 1 s, then back to 30; Forearm -10 -> -30 over 1 s.
    struct Case {
        float speed;
        int frames;  // after the frame that entered walk
        float upper, fore;
    };
    const Case cases[] = {
        {1, 15, 50, -15}, {1, 30, 70, -20}, {1, 45, 60, -25},
        {1, 75, 50, -15}, {1, 90, 70, -20}, {1, 135, 50, -15},
        {2, 15, 70, -20}, {2, 39, 54, -16}, {0.5f, 30, 50, -15},
    };
    for (const Case& c : cases) {
        Animator* a = Spawn();
        a->speed = c.speed;
        a->SetBool("Walk", true);
        Frames(1);
        ASSERT_EQ(a->currentState(), "walk");
        Frames(c.frames);
        std::string when =
            "speed " + std::to_string(c.speed) + ", frame " + std::to_string(c.frames);
        EXPECT_FALSE(a->isInTransition()) << when;
        ExpectPose("UpperArm", {c.upper, 0, 0}, when, a);
        ExpectPose("Forearm", {c.fore, 0, 0}, when, a);
        ExpectPose("Hand", {0, 0, 15}, when, a);  // walk leaves it out
    }
}

TEST_F(AnimatorTest, ABoneTheClipLeavesOutShowsItsRestRotation) {
    Frames(10);
    ExpectPose("Hand", {30, 0, 0}, "in idle");
    ExpectPose("Forearm", Quat{}, "in idle");  // idle leaves Forearm out; its rest is none
    arm_->SetBool("Walk", true);
    Frames(20);
    ASSERT_EQ(arm_->currentState(), "walk");
    ExpectPose("Hand", {0, 0, 15}, "in walk, after idle posed it");
    arm_->SetBool("Walk", false);
    Frames(20);
    ExpectPose("Hand", {30, 0, 0}, "back in idle");
    ExpectPose("Forearm", Quat{}, "back in idle");
}

TEST_F(AnimatorTest, WalkCrossFadesIdleAndWalkHalfway) {
    Frames(1);
    arm_->SetBool("Walk", true);
    Frames(1);  // the switch: walk starts, the pose is still idle's
    ASSERT_EQ(arm_->currentState(), "walk");
    EXPECT_TRUE(arm_->isInTransition());
    ExpectPose("UpperArm", {-20 * 2 / 60.0f, 0, 0}, "at the switch");

    Frames(3);  // 0.05 s into the 0.1 s fade
    EXPECT_TRUE(arm_->isInTransition());
    // idle keeps playing underneath: UpperArm at 5/60 s is -20 * 5/60; walk at 0.05 s is 34.
    ExpectPose("UpperArm", {0.5f * (-20 * 5 / 60.0f + 34), 0, 0}, "halfway");
    ExpectPose("Forearm", {0.5f * -11, 0, 0}, "halfway");
    ExpectPose("Hand", Quat::Slerp(Quat::Euler(30, 0, 0), Quat::Euler(0, 0, 15), 0.5f), "halfway");

    Frames(4);
    EXPECT_FALSE(arm_->isInTransition());
    ExpectPose("UpperArm", {30 + 80 * 7 / 60.0f, 0, 0}, "after the fade");

    arm_->SetBool("Walk", false);
    EXPECT_EQ(Play(1), (std::vector<std::string>{"idle"}));
    EXPECT_EQ(Play(30), (std::vector<std::string>{}));
}

TEST_F(AnimatorTest, AnInterruptedCrossFadeGoesOnFromThePoseShown) {
    Frames(10);
    arm_->SetBool("Walk", true);
    Frames(3);  // a third into idle -> walk
    ASSERT_TRUE(arm_->isInTransition());
    const Quat upper = Local("UpperArm"), hand = Local("Hand");
    arm_->SetBool("Walk", false);
    EXPECT_EQ(Play(1), (std::vector<std::string>{"idle"}));
    EXPECT_TRUE(arm_->isInTransition());
    ExpectPose("UpperArm", upper, "when interrupted");  // no jump
    ExpectPose("Hand", hand, "when interrupted");
    Frames(7);
    EXPECT_FALSE(arm_->isInTransition());
    ExpectPose("Hand", {30, 0, 0}, "after the second fade");
}

TEST_F(AnimatorTest, AOneShotClipReturnsToIdleOrWalkByTheWalkBool) {
    struct Case {
        bool walk;
        const char* back;
    };
    for (Case c : {Case{false, "idle"}, Case{true, "walk"}}) {
        Animator* a = Spawn();
        a->SetBool("Walk", c.walk);
        Frames(20);
        ASSERT_EQ(a->currentState(), c.back);
        a->SetTrigger("Attack");
        EXPECT_EQ(Play(1, a), (std::vector<std::string>{"attack"})) << c.back;
        EXPECT_FALSE(a->GetBool("Attack")) << "consumed when it fired";
        Frames(15);  // 0.25 s: the swing's peak, well after the 0.05 s fade
        ExpectPose("UpperArm", {-90, 0, 0}, std::string("swinging from ") + c.back, a);
        ExpectPose("Forearm", {-45, 0, 0}, std::string("swinging from ") + c.back, a);
        // The 0.5 s clip ends 15 frames later; the attack is over by then and does not repeat.
        EXPECT_EQ(Play(60, a), (std::vector<std::string>{c.back}));
    }
}

TEST_F(AnimatorTest, ATriggerFiresOnceAndIsConsumed) {
    arm_->SetTrigger("Attack");
    arm_->SetTrigger("Attack");
    EXPECT_TRUE(arm_->GetBool("Attack"));
    EXPECT_EQ(Play(120), (std::vector<std::string>{"attack", "idle"}));
    EXPECT_FALSE(arm_->GetBool("Attack"));
}

TEST_F(AnimatorTest, ATriggerSetDuringItsOwnStateFiresAfterIt) {
    arm_->SetTrigger("Attack");
    EXPECT_EQ(Play(10), (std::vector<std::string>{"attack"}));
    arm_->SetTrigger("Attack");  // "*" -> attack cannot fire from attack itself
    EXPECT_EQ(Play(10), (std::vector<std::string>{}));
    EXPECT_TRUE(arm_->GetBool("Attack")) << "pending";
    EXPECT_EQ(Play(120), (std::vector<std::string>{"idle", "attack", "idle"}));
    EXPECT_FALSE(arm_->GetBool("Attack"));
}

TEST_F(AnimatorTest, ATriggerWaitsUntilItsTransitionCanFire) {
    // Show leads only from idle: set while walking, it waits for idle unless reset.
    struct Case {
        bool reset;
        std::vector<std::string> afterWalk;
    };
    const Case cases[] = {{false, {"idle", "show", "idle"}}, {true, {"idle"}}};
    for (const Case& c : cases) {
        Animator* a = Spawn();
        a->SetBool("Walk", true);
        Frames(5);
        ASSERT_EQ(a->currentState(), "walk");
        a->SetTrigger("Show");
        EXPECT_EQ(Play(60, a), (std::vector<std::string>{}));
        EXPECT_TRUE(a->GetBool("Show"));
        if (c.reset) a->ResetTrigger("Show");
        EXPECT_EQ(a->GetBool("Show"), !c.reset);
        a->SetBool("Walk", false);
        EXPECT_EQ(Play(60, a), c.afterWalk) << "reset " << c.reset;
        EXPECT_FALSE(a->GetBool("Show"));
    }
}

TEST_F(AnimatorTest, UnknownParametersAndWrongKindsAreIgnored) {
    arm_->SetBool("Run", true);
    arm_->SetTrigger("Jump");
    arm_->ResetTrigger("Fly");
    arm_->SetBool("Attack", true);  // a trigger, not a bool
    arm_->SetTrigger("Walk");       // a bool, not a trigger
    EXPECT_FALSE(arm_->GetBool("Run"));
    EXPECT_FALSE(arm_->GetBool("Attack"));
    EXPECT_FALSE(arm_->GetBool("Walk"));
    EXPECT_EQ(Play(60), (std::vector<std::string>{"idle"}));  // starts there and stays

    // The same through the registry, as the automation driver calls it.
    const engine::OperationInfo* op = arm_->info()->FindOperation("SetTrigger");
    ASSERT_NE(op, nullptr);
    engine::OpArg arg;
    arg.s = "Nope";
    op->call(*arm_, arg);
    EXPECT_EQ(Play(10), (std::vector<std::string>{}));
    arg.s = "Attack";
    op->call(*arm_, arg);
    EXPECT_EQ(Play(1), (std::vector<std::string>{"attack"}));

    // Without a controller nothing happens at all.
    Entity* bare = world_.CreateEntity("Bare");
    Animator* none = bare->AddComponent<Animator>();
    none->SetBool("Walk", true);
    none->SetTrigger("Attack");
    EXPECT_FALSE(none->GetBool("Walk"));
    Frames(2);
    EXPECT_EQ(none->currentState(), "");
}

TEST_F(AnimatorTest, CopiesShareOneControllerLoadedFromTheDataFile) {
    Animator* other = Spawn();
    ASSERT_NE(arm_->controller, nullptr);
    EXPECT_EQ(arm_->controller.get(), other->controller.get());
    EXPECT_EQ(arm_->controller->source, "rigs/arm#/animator");
    // Parameters are each animator's own.
    arm_->SetBool("Walk", true);
    Frames(1);
    EXPECT_EQ(arm_->currentState(), "walk");
    EXPECT_EQ(other->currentState(), "idle");
}

TEST_F(AnimatorTest, ASkeletonBuiltInCodeWarnsOnceAboutAMissingBone) {
    auto controller = engine::AnimatorController::Load(content_, "rigs/arm#/animator");
    auto build = [&](const char* name) {
        Entity* root = world_.CreateEntity(name);
        Entity* upper = world_.CreateEntity("UpperArm", &root->transform());
        world_.CreateEntity("Forearm", &upper->transform());  // no Hand
        Animator* a = root->AddComponent<Animator>();
        a->controller = controller;
        return a;
    };
    ::testing::internal::CaptureStderr();
    Animator* first = build("First");
    Animator* second = build("Second");
    first->SetBool("Walk", true);
    second->SetBool("Walk", true);
    Frames(30);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no bone 'Hand'"), std::string::npos) << err;
    EXPECT_EQ(err.find("no bone 'Hand'"), err.rfind("no bone 'Hand'")) << err;
    ExpectPose("UpperArm", {30 + 80 * 29 / 60.0f, 0, 0}, "walking without a hand", first);
    ExpectPose("UpperArm", {30 + 80 * 29 / 60.0f, 0, 0}, "walking without a hand", second);

    EXPECT_THROW(engine::AnimatorController::Load(content_, "rigs/none"), engine::ContentError);
    EXPECT_THROW(engine::AnimatorController::Load(content_, "../anim/rigs/arm"),
                 engine::ContentError);
}

TEST_F(AnimatorTest, ReplacingTheControllerRebindsFromTheRestPose) {
    Frames(5);
    ASSERT_EQ(arm_->currentState(), "idle");
    // A second copy of the same data: a different controller object.
    arm_->controller = engine::AnimatorController::Load(content_, "rigs/arm#/animator");
    arm_->SetBool("Walk", true);
    Frames(30);
    EXPECT_EQ(arm_->currentState(), "walk");
    ExpectPose("Hand", {0, 0, 15}, "rest read before idle posed it");
}

TEST_F(AnimatorTest, NothingAllocatesOnceStarted) {
    Animator* walker = Spawn();
    Frames(2);
    g_allocations = 0;
    g_countAllocations = true;
    // Fades, interruptions, one-shots and loops, with the calls game code makes every step.
    for (int i = 0; i < 600; ++i) {
        bool walk = (i / 37) % 2 == 0;
        arm_->SetBool("Walk", walk);
        walker->SetBool("Walk", !walk);
        if (i % 50 == 0) arm_->SetTrigger("Attack");
        if (i % 70 == 0) walker->SetTrigger("Show");
        arm_->Update();
        walker->Update();
    }
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
