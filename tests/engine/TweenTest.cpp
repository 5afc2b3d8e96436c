/*
 * Runs tweens in a real World and checks the values, callbacks and handles they leave after a
 * known number of frames. Tests start tweens through the Tweens factories, attach counters with
 * Counted, step time with Frames and read the target back. Time moves by RunFrame alone, so
 * expected values can be worked out by hand: a quarter-second frame is a quarter of a one-second
 * tween. Destruction takes effect at the end of a frame, so a destroyed target needs one more
 * frame before its tween is checked. Handles may outlive their tweens, and several tests call
 * stale ones on purpose.
 */
#include "engine/tween/Tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/World.h"

namespace {

using engine::Ease;
using engine::Entity;
using engine::Quat;
using engine::Tween;
using engine::Tweens;
using engine::Vec3;
using Floats = std::vector<float>;

// Quarter-second frames add up exactly, so elapsed times land on the points the tables name.
constexpr float kQuarter = 0.25f;

// The target for fades. It starts at 1, so a one-second fade to 0 reads 0.75 after the first
// quarter.
class Glow : public engine::Component, public engine::Fadeable {
public:
    float alpha() const override { return alpha_; }
    void setAlpha(float a) override { alpha_ = a; }

private:
    float alpha_ = 1;
};

// A component that does not implement Fadeable. It can still be passed to Tweens::Fade, so the
// lack of an alpha has to be found at run time.
class Plain : public engine::Component {};

// Starts a one-second rise from inside Update, before the frame's tween phase.
class Launcher : public engine::Component {
public:
    void Update() override {
        // Update runs again on later frames; without this guard each one would start another rise
        // on the same transform.
        if (launched) return;
        launched = true;
        Tweens::LocalMoveY(transform(), 1, 1);
    }
    bool launched = false;
};

struct Counts {
    int updates = 0, completes = 0;
};

// The lambdas keep a reference to c, so the Counts must live until the tween has ended. OnUpdate
// replaces the function set before it, so a tween with an update callback of its own would lose it
// here.
Tween& Counted(Tween& t, Counts& c) {
    return t.OnUpdate([&c] { ++c.updates; }).OnComplete([&c] { ++c.completes; });
}

class TweenTest : public ::testing::Test {
protected:
    engine::World world;

    Entity* Make(const char* name, Entity* parent = nullptr) {
        return world.CreateEntity(name, parent ? &parent->transform() : nullptr);
    }
    void Frames(int n, float seconds = kQuarter) {
        for (int i = 0; i < n; ++i) world.RunFrame(seconds);
    }
    float Y(Entity* e) const { return e->transform().localPosition().y; }
};

void ExpectNear(const Floats& got, const Floats& want, float tolerance) {
    // A failed ASSERT leaves this helper, not the calling test. It still keeps the loop from
    // reading past the end of the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

Floats Of(Vec3 v) {
    return {v.x, v.y, v.z};
}
// A rotation by where it sends forward and up, which pins it completely and has no sign
// ambiguity.
Floats Of(Quat q) {
    Vec3 f = q * Vec3::forward(), u = q * Vec3::up();
    return {f.x, f.y, f.z, u.x, u.y, u.z};
}

// ---- curves and properties -----------------------------------------------------------------

TEST_F(TweenTest, EasesFollowTheirCurvesFromStartToEnd) {
    struct Case {
        Ease ease;
        float at[4];  // eased fraction after each quarter of a one-second tween
    };
    // With t the elapsed fraction, the OutQuad row is 1 - (1 - t)^2 and the OutCubic row is 1 - (1
    // - t)^3. At t = 0.25 that gives 1 - 0.5625 = 0.4375 and 1 - 0.421875 = 0.578125.
    const Case cases[] = {
        {Ease::Linear, {0.25f, 0.5f, 0.75f, 1}},
        {Ease::OutQuad, {0.4375f, 0.75f, 0.9375f, 1}},
        {Ease::OutCubic, {0.578125f, 0.875f, 0.984375f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ease));
        Floats seen;
        Tweens::Value(nullptr, 2, 6, 1, [&](float v) { seen.push_back(v); }).SetEase(c.ease);
        // Two frames more than the tween needs, so a setter call after the end would show up as a
        // fifth value.
        Frames(6);
        ASSERT_EQ(seen.size(), 4u);  // gone after its final value
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(seen[i], 2 + 4 * c.at[i], 1e-5f) << i;
    }
}

// Each factory drives its own property, in the space it names. The child sits under a parent
// that is moved and turned, so world and local answers differ.
TEST_F(TweenTest, EachTweenDrivesItsProperty) {
    using Start = std::function<Tween(Entity&, Glow&)>;
    using Read = std::function<Floats(Entity&, Glow&)>;
    const Read localPosition = [](Entity& e, Glow&) { return Of(e.transform().localPosition()); };
    const Read position = [](Entity& e, Glow&) { return Of(e.transform().position()); };
    const Read rotation = [](Entity& e, Glow&) { return Of(e.transform().rotation()); };
    const Read localRotation = [](Entity& e, Glow&) { return Of(e.transform().localRotation()); };
    const Read scale = [](Entity& e, Glow&) { return Of(e.transform().localScale()); };
    const Read alpha = [](Entity&, Glow& g) { return Floats{g.alpha()}; };
    const Quat parentTurn = Quat::Euler(0, 90, 0);
    const Quat tilt = Quat::Euler(90, 90, 0);

    struct Case {
        const char* name;
        Start start;
        Read read;
        Floats quarter, end;  // after 0.25 s and after the whole second
    };
    // The child starts at local (0, 2, 0) with scale 1. So LocalMoveY to 6 reads 2 + 4 * 0.25 = 3
    // after a quarter, LocalMove to (4, 6, 8) reads (1, 3, 2), and Scale to (5, 9, 13) reads (2,
    // 3, 4).
    const Case cases[] = {
        {"LocalMoveY",
         [](Entity& e, Glow&) { return Tweens::LocalMoveY(e.transform(), 6, 1); },
         localPosition,
         {0, 3, 0},
         {0, 6, 0}},
        {"LocalMove",
         [](Entity& e, Glow&) {
             return Tweens::LocalMove(e.transform(), {4, 6, 8}, 1);
         },
         localPosition,
         {1, 3, 2},
         {4, 6, 8}},
        // The child starts at world (10, 2, 0).
        {"Move",
         [](Entity& e, Glow&) {
             // World x covers 20 units and z covers 4, so a quarter of the way is (10 + 5, 2, 0 +
             // 1). Written as local coordinates these would miss, since the parent is moved and
             // turned.
             return Tweens::Move(e.transform(), {30, 2, 4}, 1);
         },
         position,
         {15, 2, 1},
         {30, 2, 4}},
        // From the parent's 90 degrees to 180 degrees in world space.
        {"Rotate",
         [](Entity& e, Glow&) {
             return Tweens::Rotate(e.transform(), {0, 180, 0}, 1);
         },
         rotation, Of(Quat::Euler(0, 112.5f, 0)), Of(Quat::Euler(0, 180, 0))},
        // Two axes at once: a slerp, not a blend of Euler angles.
        {"LocalRotate",
         [](Entity& e, Glow&) {
             return Tweens::LocalRotate(e.transform(), {90, 90, 0}, 1);
         },
         localRotation, Of(Quat::Slerp(Quat::identity(), tilt, 0.25f)), Of(tilt)},
        {"Scale",
         [](Entity& e, Glow&) {
             return Tweens::Scale(e.transform(), {5, 9, 13}, 1);
         },
         scale,
         {2, 3, 4},
         {5, 9, 13}},
        {"ScaleAll",
         [](Entity& e, Glow&) { return Tweens::Scale(e.transform(), 5, 1); },
         scale,
         {2, 2, 2},
         {5, 5, 5}},
        {"Fade", [](Entity&, Glow& g) { return Tweens::Fade(g, 0, 1); }, alpha, {0.75f}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* parent = Make("parent");
        parent->transform().setLocalPosition({10, 0, 0});
        parent->transform().setLocalRotation(parentTurn);
        Entity* child = Make("child", parent);
        child->transform().setLocalPosition({0, 2, 0});
        Glow* glow = child->AddComponent<Glow>();

        Tween t = c.start(*child, *glow);
        EXPECT_TRUE(t.isActive());
        Frames(1);
        ExpectNear(c.read(*child, *glow), c.quarter, 1e-4f);
        // One frame has already run, so these three bring the total to one second. The handle must
        // be inactive straight afterwards.
        Frames(3);
        ExpectNear(c.read(*child, *glow), c.end, 1e-4f);
        EXPECT_FALSE(t.isActive());
        // Takes the child and its Glow along. The removal waits for the next frame, so the one
        // after the loop clears the last parent.
        world.Destroy(parent);
    }
    Frames(1);
    EXPECT_EQ(Tweens::activeCount(), 0u);
}

TEST_F(TweenTest, StartValueIsReadAtTheFirstUpdateNotAtCreation) {
    Entity* e = Make("e");
    // The tween is created while y is 0, then y is set to 6. Halfway from 6 to 10 is 8; a start
    // value captured at creation would give 5.
    Tweens::LocalMoveY(e->transform(), 10, 1);
    e->transform().setLocalPosition({0, 6, 0});
    Frames(2);
    EXPECT_NEAR(Y(e), 8, 1e-5f);
}

TEST_F(TweenTest, ZeroOrInvalidDurationAppliesTheEndAndCompletesInOneFrame) {
    // NaN needs a case of its own: it compares false with every number, so a plain check for d <=
    // 0 would let it through.
    const float durations[] = {0, -1, std::numeric_limits<float>::quiet_NaN()};
    for (float d : durations) {
        SCOPED_TRACE(d);
        Entity* e = Make("e");
        Counts n;
        Tween t = Tweens::LocalMoveY(e->transform(), 5, d);
        Counted(t, n);
        Frames(1);
        EXPECT_EQ(Y(e), 5);
        EXPECT_EQ(n.updates, 1);
        EXPECT_EQ(n.completes, 1);
        EXPECT_FALSE(t.isActive());
        Frames(2);
        EXPECT_EQ(n.updates, 1);
        EXPECT_EQ(n.completes, 1);
    }
    EXPECT_EQ(Tweens::activeCount(), 0u);
}

TEST_F(TweenTest, TweenStartedInUpdateRunsThatFrameWithItsDeltaTime) {
    Entity* e = Make("e");
    e->AddComponent<Launcher>();
    Frames(1);
    EXPECT_NEAR(Y(e), 0.25f, 1e-6f);
}

// Both write in start order each frame; each reads its start when it first runs.
TEST_F(TweenTest, TweensStartedInOneFrameWriteInStartOrder) {
    struct Case {
        const char* name;
        std::function<void(engine::Transform&)> start;
        Floats yAfterEachFrame;
    };
    const Case cases[] = {
        // An element snapped to its hidden height slides home from there.
        {"hide then slide home",
         [](engine::Transform& t) {
             // Frame one first puts y at -600, and only then does the slide read its start. It has
             // 600 units to cover in three frames, so it writes -400 at once, then -200 and 0.
             Tweens::LocalMoveY(t, -600, 0);
             Tweens::LocalMoveY(t, 0, 0.75f);
         },
         {-400, -200, 0, 0}},
        {"slide then snap",
         [](engine::Transform& t) {
             // Frame one has the slide write 25 and the snap overwrite it with -100. The snap is
             // then finished, and the slide goes on from its own start of 0, not from -100, giving
             // 50, 75 and 100.
             Tweens::LocalMoveY(t, 100, 1);
             Tweens::LocalMoveY(t, -100, 0);
         },
         {-100, 50, 75, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = Make("panel");
        c.start(e->transform());
        Floats ys;
        for (std::size_t i = 0; i < c.yAfterEachFrame.size(); ++i) {
            Frames(1);
            ys.push_back(Y(e));
        }
        ExpectNear(ys, c.yAfterEachFrame, 1e-3f);
    }
}

// ---- lifetime ------------------------------------------------------------------------------

TEST_F(TweenTest, DestroyedTargetStopsSilently) {
    enum class Doomed { Entity, Parent, Component };
    struct Case {
        const char* name;
        Doomed doomed;
        bool fade;
    };
    const Case cases[] = {
        {"entity", Doomed::Entity, false},
        {"parent", Doomed::Parent, false},
        {"faded component", Doomed::Component, true},
        {"entity of faded component", Doomed::Entity, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* parent = Make("parent");
        Entity* child = Make("child", parent);
        Glow* glow = child->AddComponent<Glow>();
        Counts n;
        Tween t = c.fade ? Tweens::Fade(*glow, 0, 1) : Tweens::LocalMoveY(child->transform(), 1, 1);
        Counted(t, n);
        Frames(1);
        ASSERT_EQ(n.updates, 1);

        switch (c.doomed) {
            case Doomed::Entity:
                world.Destroy(child);
                break;
            case Doomed::Parent:
                world.Destroy(parent);
                break;
            case Doomed::Component:
                world.Destroy(glow);
                break;
        }
        Frames(1);  // the destroy happens at the end of this frame
        // Read after the frame in which the destroy lands, so the test leaves open whether the
        // tween still ran in that frame. What it does fix is that nothing is added later.
        const int updates = n.updates;
        EXPECT_FALSE(t.isActive());
        EXPECT_EQ(Tweens::activeCount(), 0u);
        Frames(8);
        EXPECT_EQ(n.updates, updates);
        EXPECT_EQ(n.completes, 0);
        t.SetEase(Ease::OutQuad).OnUpdate([] {}).Kill();  // a stale handle is harmless
        if (c.doomed == Doomed::Component) {
            EXPECT_FALSE(child->isDestroyed());  // only the component went
            world.Destroy(parent);
        }
    }
}

TEST_F(TweenTest, ValueLivesAsLongAsItsOwner) {
    Entity* owner = Make("owner");
    Counts owned, free;
    Floats ownedValues;
    Tween a = Tweens::Value(owner, 0, 1, 1, [&](float v) { ownedValues.push_back(v); });
    Tween b = Tweens::Value(nullptr, 0, 1, 1, [](float) {});
    Counted(a, owned);
    Counted(b, free);
    Frames(1);
    world.Destroy(owner);
    Frames(1);
    const std::size_t written = ownedValues.size();
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(b.isActive());
    Frames(4);
    EXPECT_EQ(ownedValues.size(), written);
    EXPECT_EQ(owned.completes, 0);
    // Six frames have run in all, but b reaches its end on the fourth, so it counts four updates
    // and one completion.
    EXPECT_EQ(free.updates, 4);
    EXPECT_EQ(free.completes, 1);
}

TEST_F(TweenTest, InactiveTargetKeepsTweening) {
    Entity* e = Make("e");
    Counts n;
    Tween t = Tweens::LocalMoveY(e->transform(), 1, 1);
    Counted(t, n);
    e->SetActive(false);
    Frames(2);
    EXPECT_NEAR(Y(e), 0.5f, 1e-6f);
    EXPECT_TRUE(t.isActive());
    Frames(2);
    EXPECT_EQ(n.completes, 1);
}

TEST_F(TweenTest, HandleOutlivingItsWorldIsHarmless) {
    Tween t;
    {
        engine::World other;
        Entity* e = other.CreateEntity("e");
        t = Tweens::LocalMoveY(e->transform(), 1, 1);
        EXPECT_TRUE(t.isActive());
    }
    EXPECT_FALSE(t.isActive());
    t.SetEase(Ease::OutCubic).OnUpdate([] {}).OnComplete([] {}).Kill();
}

// ---- stopping ------------------------------------------------------------------------------

TEST_F(TweenTest, KillAndKillAllStopWithoutCallbacks) {
    Entity* a = Make("a");
    Entity* b = Make("b");
    Glow* glow = a->AddComponent<Glow>();
    Counts onA, onGlow, ownedByA, onB, unowned;
    Tween moveA = Tweens::LocalMoveY(a->transform(), 1, 1);
    Tween fade = Tweens::Fade(*glow, 0, 1);
    Tween value = Tweens::Value(a, 0, 1, 1, [](float) {});
    Tween moveB = Tweens::LocalMoveY(b->transform(), 1, 1);
    Tween free = Tweens::Value(nullptr, 0, 1, 1, [](float) {});
    Counted(moveA, onA);
    Counted(fade, onGlow);
    Counted(value, ownedByA);
    Counted(moveB, onB);
    Counted(free, unowned);
    EXPECT_EQ(Tweens::activeCount(), 5u);

    // Takes three of the five: the move on a's transform, the fade on a's component and the value
    // owned by a. The move on b and the ownerless value stay.
    Tweens::KillAll(*a);
    EXPECT_EQ(Tweens::activeCount(), 2u);
    EXPECT_FALSE(moveA.isActive());
    EXPECT_FALSE(fade.isActive());
    EXPECT_FALSE(value.isActive());
    Frames(1);
    moveB.Kill();
    EXPECT_FALSE(moveB.isActive());
    Frames(4);

    EXPECT_EQ(Y(a), 0);
    EXPECT_EQ(glow->alpha(), 1);
    for (const Counts* c : {&onA, &onGlow, &ownedByA}) {
        EXPECT_EQ(c->updates, 0);
        EXPECT_EQ(c->completes, 0);
    }
    EXPECT_EQ(onB.updates, 1);
    EXPECT_EQ(onB.completes, 0);
    // Kill leaves the target where the last update put it; it neither rewinds nor jumps to the
    // end.
    EXPECT_NEAR(Y(b), 0.25f, 1e-6f);
    EXPECT_EQ(unowned.completes, 1);
    EXPECT_EQ(Tweens::activeCount(), 0u);
}

TEST_F(TweenTest, FadeOnSomethingWithoutAlphaGivesAnInactiveHandle) {
    Entity* e = Make("e");
    Plain* plain = e->AddComponent<Plain>();
    bool called = false;
    Tween t = Tweens::Fade(*plain, 0, 1).OnUpdate([&] { called = true; });
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(Tweens::activeCount(), 0u);
    Frames(2);
    EXPECT_FALSE(called);
}

TEST_F(TweenTest, ZeroTimeScaleFreezesTweens) {
    Entity* e = Make("e");
    Counts n;
    Tween t = Tweens::LocalMoveY(e->transform(), 1, 1);
    Counted(t, n);
    Frames(1);
    // Frames still run, but with a scaled delta of zero. Elapsed time stays at 0.25 s, so one
    // normal frame after the scale is restored y reads 0.5.
    world.time().timeScale = 0;
    Frames(10);
    EXPECT_NEAR(Y(e), 0.25f, 1e-6f);
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(n.completes, 0);
    world.time().timeScale = 1;
    Frames(1);
    EXPECT_NEAR(Y(e), 0.5f, 1e-6f);
}

// ---- callbacks -----------------------------------------------------------------------------

TEST_F(TweenTest, TweenStartedInACallbackWaitsForTheNextFrame) {
    Entity* e = Make("e");
    Counts instant;
    Tweens::Value(nullptr, 0, 1, 0, [](float) {}).OnComplete([&] {
        Tweens::LocalMoveY(e->transform(), 1, 1);
        // The local handle goes out of scope when the callback returns. The tween carries on
        // without it, as the completion count below confirms.
        Tween t = Tweens::Value(nullptr, 0, 1, 0, [](float) {});
        Counted(t, instant);
    });
    Frames(1);
    EXPECT_EQ(Y(e), 0);
    EXPECT_EQ(instant.updates, 0);
    EXPECT_EQ(Tweens::activeCount(), 2u);
    Frames(1);
    EXPECT_NEAR(Y(e), 0.25f, 1e-6f);  // with the next frame's time, not two frames' worth
    EXPECT_EQ(instant.completes, 1);
}

TEST_F(TweenTest, CallbackKillingTweensStopsThemAtOnce) {
    Counts earlier, later;
    Tween before = Tweens::Value(nullptr, 0, 1, 1, [](float) {});
    // Declared empty so the killer's lambda can refer to it, then filled in once the killer
    // exists. This keeps the start order before, killer, after, which decides who still gets to
    // run in the first frame.
    Tween after;
    Tween killer = Tweens::Value(nullptr, 0, 1, 1, [](float) {}).OnUpdate([&] {
        before.Kill();
        after.Kill();
    });
    after = Tweens::Value(nullptr, 0, 1, 1, [](float) {});
    Counted(before, earlier);
    Counted(after, later);
    Frames(5);
    EXPECT_EQ(earlier.updates, 1);  // it ran before the killer did
    EXPECT_EQ(later.updates, 0);
    EXPECT_EQ(earlier.completes + later.completes, 0);
    EXPECT_FALSE(killer.isActive());  // finished normally
}

TEST_F(TweenTest, TweenKilledByItsOwnFinalUpdateDoesNotComplete) {
    struct Case {
        const char* name;
        std::function<void(Tween&, Entity&)> kill;
    };
    const Case cases[] = {
        {"Kill", [](Tween& t, Entity&) { t.Kill(); }},
        {"KillAll", [](Tween&, Entity& e) { Tweens::KillAll(e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* e = Make("e");
        bool completed = false;
        Tween t = Tweens::LocalMoveY(e->transform(), 3, 0);
        // The lambda holds its own copy of the handle, and mutable lets it pass that copy as a
        // non-const Tween&. With a zero duration this one update is also the last, so the kill
        // falls between the final write and the completion.
        t.OnUpdate([&, self = t]() mutable { c.kill(self, *e); }).OnComplete([&] {
            completed = true;
        });
        Frames(2);
        EXPECT_EQ(Y(e), 3);
        EXPECT_FALSE(completed);
    }
}

TEST_F(TweenTest, CallbackDestroyingItsTargetEndsTheTween) {
    Entity* e = Make("e");
    Counts n;
    Tween t = Tweens::LocalMoveY(e->transform(), 1, 1);
    t.OnUpdate([&] {
         ++n.updates;
         // The entity lasts until the end of the frame, so e is still valid here. A second call
         // would pass a pointer to an entity that is gone; the count of one shows there is none.
         world.Destroy(e);
     }).OnComplete([&] { ++n.completes; });
    Frames(6);
    EXPECT_EQ(n.updates, 1);
    EXPECT_EQ(n.completes, 0);
    EXPECT_EQ(world.FindEntity("e"), nullptr);
}

// The replaced function must not be freed while it is still running.
TEST_F(TweenTest, CallbackReplacingItselfKeepsRunningSafely) {
    Floats seen;
    std::string log;
    Tween t = Tweens::Value(nullptr, 0, 1, 1, [&](float v) { seen.push_back(v); });
    const std::string label(64, 'x');  // big enough to live on the heap inside the closure
    t.OnUpdate([&, label, self = t]() mutable {
        // Replaces the function now executing. The inner lambda refers to log, which belongs to
        // the test and not to this closure, so it stays usable once the closure is gone.
        self.OnUpdate([&] { log += "second;"; });
        // Reads the captured label after the replacement, so a closure destroyed too early would
        // be read after it was freed.
        log += label.substr(0, 5) + ";";
    });
    Frames(3);
    EXPECT_EQ(log, "xxxxx;second;second;");
}

}  // namespace
