// The shown frame and its simulated frames: how many each time scale owes, what the budget
// cuts (and that it is dropped, not owed), FrameUpdate on shown time, input edges held for the
// next simulated frame, and a scale changed inside a simulated frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

struct Counter : Component {
    int updates = 0, frameUpdates = 0, fixed = 0, spaceDowns = 0, shownSpaceDowns = 0;
    float lastUpdateDt = 0, lastFrameDt = 0;
    int sleepMs = 0;
    float setScaleAt = -1;  // set the time scale to 1 in the Update where updates reaches it
    void Update() override {
        ++updates;
        lastUpdateDt = Time::deltaTime();
        if (Input::GetKeyDown(Key::Space)) ++spaceDowns;
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        if (updates == setScaleAt) Time::setTimeScale(1);
    }
    void FixedUpdate() override { ++fixed; }
    void FrameUpdate() override {
        ++frameUpdates;
        lastFrameDt = Time::deltaTime();
        if (Input::GetKeyDown(Key::Space)) ++shownSpaceDowns;
    }
};

struct Fixture {
    World world;
    Counter* c = nullptr;
    Fixture() {
        c = world.CreateEntity("c")->AddComponent<Counter>();
        world.RunFrame(kFrame);  // its Start
        c->updates = c->frameUpdates = c->fixed = 0;
        c->fixed = 0;
    }
    void Frames(int n, float seconds = kFrame, float simulated = 0) {
        for (int i = 0; i < n; ++i) world.RunFrame(seconds, simulated);
    }
};

TEST(FrameBudget, EachScaleRunsTheSimulatedFramesItOwes) {
    struct Case {
        float scale;
        int shown, updates, fixed;
    };
    // 60 shown frames: a second of wall time, `scale` seconds of simulated time (50 steps a
    // simulated second), every simulated frame 1/60 s long.
    for (const Case k : {Case{1, 60, 60, 50}, Case{4, 60, 240, 200}, Case{0.25f, 60, 15, 12},
                         Case{0.1f, 60, 6, 5}, Case{0, 60, 0, 0}}) {
        Fixture f;
        Time::setTimeScale(k.scale);
        const double simulatedBefore = f.world.time().time;
        f.Frames(k.shown);
        SCOPED_TRACE(testing::Message() << "scale " << k.scale);
        EXPECT_EQ(f.c->updates, k.updates);
        EXPECT_NEAR(f.c->fixed, k.fixed, 1);
        EXPECT_EQ(f.c->frameUpdates, k.shown);
        EXPECT_NEAR(f.world.time().time - simulatedBefore, k.updates * kFrame, 1e-4);
        if (k.updates > 0) {
            EXPECT_FLOAT_EQ(f.c->lastUpdateDt, kFrame);
        }
        EXPECT_FLOAT_EQ(f.c->lastFrameDt, kFrame);
        EXPECT_FLOAT_EQ(Time::speedReached(), k.scale);
    }
}

TEST(FrameBudget, WhatTheBudgetCutsIsDroppedAndShownAsTheSpeedReached) {
    Fixture f;
    f.world.time().maxSimulatedFrames = 2;
    Time::setTimeScale(4);
    f.Frames(300);
    EXPECT_EQ(f.c->updates, 600);                // two a shown frame, the rest never owed again
    EXPECT_NEAR(Time::speedReached(), 2, 0.01);  // smoothed over about a second
    // Back within the budget, the speed reached returns to the scale.
    Time::setTimeScale(2);
    f.Frames(600);
    EXPECT_EQ(f.c->updates, 600 + 1200);
    EXPECT_FLOAT_EQ(Time::speedReached(), 2);

    // The time budget: each simulated frame takes longer than the whole budget, so only the
    // first one owed runs in every shown frame.
    Fixture slow;
    slow.world.time().simulationBudget = 0.001;
    slow.c->sleepMs = 3;
    Time::setTimeScale(4);
    slow.Frames(10);
    EXPECT_EQ(slow.c->updates, 10);
    EXPECT_EQ(slow.c->frameUpdates, 10);
}

TEST(FrameBudget, FixedSimulatedFramesOweTheShownTime) {
    // The window: simulated frames of 1/60 s however long the shown frame was.
    Fixture f;
    Time::setTimeScale(1);
    f.Frames(30, 1.0f / 30, kFrame);
    EXPECT_EQ(f.c->updates, 60);
    EXPECT_FLOAT_EQ(f.c->lastUpdateDt, kFrame);
    EXPECT_FLOAT_EQ(f.c->lastFrameDt, 1.0f / 30);
    Time::setTimeScale(0.5f);
    f.Frames(60, 1.0f / 120, kFrame);
    EXPECT_EQ(f.c->updates, 60 + 15);
}

TEST(FrameBudget, AKeyPressedWhileNothingIsSimulatedIsHeardOnceByTheNextSimulatedFrame) {
    Fixture f;
    Time::setTimeScale(0);
    Input::QueueKey(Key::Space, true);
    f.Frames(3);
    EXPECT_EQ(f.c->shownSpaceDowns, 1);  // the shown frame hears it in its own frame
    EXPECT_EQ(f.c->spaceDowns, 0);
    Time::setTimeScale(4);
    f.Frames(3);
    EXPECT_EQ(f.c->spaceDowns, 1);  // once, though one shown frame ran four
    EXPECT_EQ(f.c->shownSpaceDowns, 1);
}

TEST(FrameBudget, AScaleChangedInsideASimulatedFrameEndsTheShownFramesRun) {
    Fixture f;
    Time::setTimeScale(4);
    f.c->setScaleAt = 6;  // the second simulated frame of the second shown frame
    f.Frames(1);
    EXPECT_EQ(f.c->updates, 4);
    f.Frames(1);
    EXPECT_EQ(f.c->updates, 6);
    f.Frames(1);
    EXPECT_EQ(f.c->updates, 7);
}

}  // namespace
