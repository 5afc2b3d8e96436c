// Slow motion is smooth: below a scale of 1 every shown frame draws a moving body a little
// further along, between its poses at the last two physics steps, while its transform only
// moves at the steps; at 1 nothing is drawn anywhere but where the transform stands.
#include <gtest/gtest.h>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"

using namespace engine;

TEST(ShownPoses, SlowMotionDrawsBodiesBetweenTheirLastTwoSteps) {
    World w;
    Entity* e = w.CreateEntity("Body");
    auto* rb = e->AddComponent<Rigidbody>();
    rb->useGravity = false;
    e->AddComponent<SphereCollider>();
    w.RunFrame(1.0f / 60);
    rb->setVelocity({3, 0, 0});  // 6 cm a step

    Time::setTimeScale(0.25f);
    float lastShown = -1;
    int transformMoves = 0, shownMoves = 0;
    float lastX = e->transform().position().x;
    for (int i = 0; i < 48; ++i) {
        w.RunFrame(1.0f / 60);
        const float x = e->transform().position().x;
        if (x != lastX) ++transformMoves;
        auto pose = w.shownPoses().find(e);
        if (i < 8) {
            lastX = x;
            continue;  // until two steps are known
        }
        ASSERT_NE(pose, w.shownPoses().end()) << "frame " << i;
        const float shown = pose->second.position.x;
        // One step behind the transform, never ahead of it.
        EXPECT_LE(shown, x + 1e-5f);
        EXPECT_GE(shown, x - 0.06f - 1e-4f);
        if (lastShown >= 0) {
            EXPECT_GE(shown, lastShown - 1e-6f) << "frame " << i;
            if (shown > lastShown + 1e-6f) ++shownMoves;
        }
        lastShown = shown;
        lastX = x;
    }
    // 48 shown frames at a quarter: 12 simulated frames, 10 steps; the drawn body moved in
    // nearly every shown frame.
    EXPECT_LE(transformMoves, 11);
    EXPECT_GE(shownMoves, 36);

    Time::setTimeScale(1);
    w.RunFrame(1.0f / 60);
    EXPECT_TRUE(w.shownPoses().empty());
}
