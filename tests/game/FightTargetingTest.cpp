// How fighting units choose and keep their targets: closest, furthest, random and all, the
// time between checks, and a target that dies or is destroyed outright.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/FightFixture.h"

namespace fight {
namespace {

TEST_F(Fight, AClosestUnitRechecksEveryTimeToCheckAndNotBetween) {
    Movement& blue =
        Spawn(Teams::Team1, {0, 0, 0}, [](Movement& m) { Field<float>(m, "timeToCheck") = 0.5f; });
    Movement& a = Spawn(Teams::Team2, {4, 0, 0});
    Movement& b = Spawn(Teams::Team2, {0, 0, 7});
    Start();
    EXPECT_EQ(blue.currentTarget.get(), &a);  // chosen at the start

    // The first fighting frame checks again at once.
    PlaceHip(b, blue.hip->position() + Vec3{0, 0, 2});
    Frame();
    EXPECT_EQ(blue.currentTarget.get(), &b);

    // Then one check per timeToCheck, the old target alive or not, nearer enemy or not.
    auto framesUntilTarget = [&](Movement* wanted, Movement* meanwhile) {
        int frames = 0;
        while (blue.currentTarget.get() != wanted && frames < 200) {
            Frame();
            ++frames;
            if (blue.currentTarget.get() != wanted) {
                EXPECT_EQ(blue.currentTarget.get(), meanwhile) << "frame " << frames;
            }
        }
        return frames;
    };
    PlaceHip(a, blue.hip->position() + Vec3{1, 0, 0});
    EXPECT_NEAR(framesUntilTarget(&a, &b) * kFrame, 0.5f, 1.01f * kFrame);
    PlaceHip(b, blue.hip->position() + Vec3{0, 0, 0.5f});
    EXPECT_NEAR(framesUntilTarget(&b, &a) * kFrame, 0.5f, 1.01f * kFrame);

    // The last enemies die: it keeps its dead target until the next check, then idles.
    Kill(a);
    Kill(b);
    Frame();
    EXPECT_EQ(blue.currentTarget.get(), &b);
    EXPECT_FALSE(blue.isStandby);
    EXPECT_NEAR(framesUntilTarget(&blue, &b) * kFrame, 0.5f, 2.01f * kFrame);
    EXPECT_TRUE(blue.isStandby);
}

TEST_F(Fight, RandomAndFurthestUnitsKeepALivingTargetAndReplaceADeadOne) {
    for (Target rule : {Target::Furthest, Target::Random}) {
        SCOPED_TRACE(rule == Target::Furthest ? "Furthest" : "Random");
        Open();
        Movement& blue =
            Spawn(Teams::Team1, {0, 0, 0}, [rule](Movement& m) { m.GetTarget = rule; });
        std::vector<Movement*> red;
        const Vec3 spots[] = {{3, 0, 0}, {0, 0, 5}, {-7, 0, 0}};
        for (Vec3 at : spots) red.push_back(&Spawn(Teams::Team2, at));
        Start();
        Movement* first = blue.currentTarget.get();
        ASSERT_TRUE(first);
        if (rule == Target::Furthest) {
            EXPECT_EQ(first, red[2]);
        }

        // The enemies swap places every frame; the target stays whichever is now nearest.
        for (int frame = 0; frame < 90; ++frame) {
            for (std::size_t i = 0; i < red.size(); ++i)
                PlaceHip(*red[i], blue.hip->position() + spots[(i + frame) % 3]);
            Frame();
            ASSERT_EQ(blue.currentTarget.get(), first) << "frame " << frame;
        }

        // Its death hands the unit a living enemy at the next frame, the furthest for Furthest.
        std::vector<Movement*> alive;
        for (Movement* m : red)
            if (m != first) alive.push_back(m);
        PlaceHip(*alive[0], blue.hip->position() + Vec3{0, 0, -9});
        PlaceHip(*alive[1], blue.hip->position() + Vec3{0, 0, 2});
        Kill(*first);
        EXPECT_EQ(blue.currentTarget.get(), first);  // nothing happens before the frame
        Frame();
        Movement* second = blue.currentTarget.get();
        ASSERT_TRUE(second == alive[0] || second == alive[1]);
        if (rule == Target::Furthest) {
            EXPECT_EQ(second, alive[0]);
        }

        Kill(*second);
        Frame();
        Movement* third = blue.currentTarget.get();
        EXPECT_EQ(third, second == alive[0] ? alive[1] : alive[0]);

        // No one left: idle, with itself as its target.
        Kill(*third);
        Frame();
        EXPECT_TRUE(blue.isStandby);
        EXPECT_EQ(blue.currentTarget.get(), &blue);
    }
}

TEST_F(Fight, AnAllUnitRefreshesExactlyWhenTheEnemyDeadCountChanges) {
    Movement& blue = Spawn(Teams::Team1, {0, 0, 0}, [](Movement& m) { m.GetTarget = Target::All; });
    Movement& friendly = Spawn(Teams::Team1, {0, 0, -6});
    Movement& a = Spawn(Teams::Team2, {3, 0, 0});
    Movement& b = Spawn(Teams::Team2, {0, 0, 5});
    Movement& c = Spawn(Teams::Team2, {-7, 0, 0});
    auto all = [&] {
        std::vector<Movement*> out;
        for (const Ref<Movement>& m : blue.allTarget) out.push_back(m.get());
        return out;
    };
    Start();
    EXPECT_EQ(blue.currentTarget.get(), nullptr);  // the first frame chooses
    Frame();
    EXPECT_EQ(blue.currentTarget.get(), &a);
    EXPECT_EQ(all(), (std::vector<Movement*>{&a, &b, &c}));
    EXPECT_EQ(Field<int>(blue, "prevCounter"), 0);

    // Nobody of the enemy died: a nearer enemy changes nothing, nor does a friend's death.
    PlaceHip(b, blue.hip->position() + Vec3{0, 0, 1});
    Seconds(1.5f);
    EXPECT_EQ(blue.currentTarget.get(), &a);
    Kill(friendly);
    EXPECT_EQ(battle_->counterTeam1, 1);
    Frames(3);
    EXPECT_EQ(blue.currentTarget.get(), &a);
    EXPECT_EQ(all().size(), 3u);

    // An enemy dies: at the next frame the nearest living one and the living list.
    Kill(c);
    Frame();
    EXPECT_EQ(blue.currentTarget.get(), &b);
    EXPECT_EQ(all(), (std::vector<Movement*>{&a, &b}));
    EXPECT_EQ(Field<int>(blue, "prevCounter"), 1);

    Kill(a);
    Kill(b);
    Frame();
    EXPECT_TRUE(blue.isStandby);
    EXPECT_EQ(blue.currentTarget.get(), nullptr);
    EXPECT_TRUE(all().empty());
}

TEST_F(Fight, ATargetDestroyedOutrightIsLostLikeADeadOne) {
    for (Target rule : {Target::Closest, Target::Furthest, Target::Random, Target::All}) {
        SCOPED_TRACE(static_cast<int>(rule));
        Open();
        Movement& blue = Spawn(Teams::Team1, {0, 0, 0}, [rule](Movement& m) {
            m.GetTarget = rule;
            m.moveSpeed = 20;
            m.minimumCombatDistance = 3;
            Field<float>(m, "timeToCheck") = 0.25f;
        });
        std::vector<Movement*> red;
        for (Vec3 at : {Vec3{6, 0, 0}, Vec3{0, 0, 8}, Vec3{-10, 0, 0}})
            red.push_back(&Spawn(Teams::Team2, at, [](Movement& m) { m.moveSpeed = 0; }));
        Start();
        Frames(2);
        Movement* gone = blue.currentTarget.get();
        ASSERT_TRUE(gone);
        world_->Destroy(&gone->entity());
        Seconds(0.5f);
        if (rule == Target::All) {
            // Only a death in the enemy team makes it look again; until then it has nobody.
            EXPECT_EQ(blue.currentTarget.get(), nullptr);
            Movement* other = red[0] != gone ? red[0] : red[1];
            Kill(*other);
            Frame();
        }
        Movement* now = blue.currentTarget.get();
        ASSERT_TRUE(now);
        EXPECT_FALSE(now->isDead);
        EXPECT_NE(now, &blue);
        // The list of enemies no longer holds the destroyed one.
        for (const Ref<Movement>& m : battle_->Team2Stats)
            if (m) {
                EXPECT_NE(m.get(), gone);
            }
        // Everyone else destroyed too: it neither walks nor attacks, and nothing breaks.
        for (const Ref<Movement>& m : battle_->Team2Stats)
            if (m) world_->Destroy(&m->entity());
        Seconds(0.5f);
        const Vec3 coasting = blue.hip->velocity();
        Steps(3);
        EXPECT_LT(Vec3::Distance(blue.hip->velocity(), coasting), 1e-3f);  // a push adds ~0.03
        EXPECT_FALSE(blue.isDead);
    }
}

}  // namespace
}  // namespace fight
