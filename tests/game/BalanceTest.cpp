// Balance that can be lost: a push large for the body (its mass and stability) takes a unit's
// footing for a while and it gets up again; in a melee no living unit sinks into the ground or
// is flung off the field.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/BattleCommand.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/units/FallWatch.h"
#include "game/units/Movement.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"
#include "tests/support/Played.h"

using namespace engine;

namespace {

using game::Movement;
using support::kFrame;

class Balance : public ::testing::Test {
protected:
    void SetUp() override {
        Audio::Install(MakeNullAudioBackend());
        world_ = support::StartedGame(0);
    }

    app::BattleResult Play(const app::BattleSetup& s) { return support::PlayOrFail(*world_, s); }

    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
};

// Roster indices.
constexpr int kBrawler = 0, kClubber = 1, kShieldbearer = 2, kTitan = 3, kSwordsman = 4,
              kTwinBlades = 5;

float Mass(const Movement& m) {
    float sum = 0;
    for (Rigidbody* body : m.hip->entity().GetComponentsInChildren<Rigidbody>()) sum += body->mass;
    return sum;
}

// Pushes handed to units far from any enemy, by what each should do to the footing.
TEST_F(Balance, APushTakesTheFootingByMassAndStabilityAndTheUnitStandsFirmAgain) {
    app::BattleSetup s;
    // The longest hold of these pushes is under a second; the ramp takes one more. Short
    // enough that no enemy comes near.
    s.maxSeconds = 3.5;
    // One of each on the blue side, far from the red one.
    for (int i = 0; i < 4; ++i)
        s.blue.push_back({i == 3 ? kShieldbearer : kBrawler, "", -9.0f + 6.0f * i, -11.5f, "b"});
    s.red.push_back({kTitan, "", 0, 11.5f, "r"});

    struct Case {
        const char* what;
        float pushPerThreshold;  // the push over what the body takes
        bool blast;
        bool standsFirm;
    };
    int frame = 0;
    float health[4] = {};
    const Movement* target[4] = {};
    float footing[4] = {};
    s.onFrame = [&] {
        game::BattleSystem* battle = game::BattleSystem::Instance();
        ASSERT_NE(battle, nullptr);
        auto& blue = battle->Team1Stats;
        ASSERT_EQ(blue.size(), 4u);
        if (++frame == 2) {
            const Case cases[] = {
                {"a brawler, a push just below what it takes", 0.95f, false, true},
                {"a brawler, a push twice what it takes", 2.0f, false, false},
                {"a brawler, a small blast just over", 1.05f, true, false},
                {"a shield-bearer, the brawler's twice-too-big push", 0, false, true},
            };
            const Movement& brawler = *blue[0];
            const float brawlerTakes = Mass(brawler) * brawler.stability * Movement::FOOTING_PUSH;
            for (int i = 0; i < 4; ++i) {
                Movement& unit = *blue[static_cast<std::size_t>(i)];
                const Case& c = cases[i];
                const float push = i == 3 ? 2.0f * brawlerTakes
                                          : c.pushPerThreshold * Mass(unit) * unit.stability *
                                                Movement::FOOTING_PUSH;
                health[i] = unit.health;
                target[i] = unit.currentTarget.get();
                unit.LoseFooting(push, c.blast);
                footing[i] = unit.Footing();
                if (c.standsFirm) {
                    EXPECT_EQ(unit.Footing(), 1) << c.what;
                } else {
                    EXPECT_LT(unit.Footing(), 0.5f) << c.what;
                }
                if (c.blast) {
                    EXPECT_EQ(unit.Footing(), 0) << c.what;
                }
            }
            EXPECT_GT(blue[3]->stability, 4 * blue[0]->stability);
        }
        if (frame > 2)
            for (int i = 0; i < 4; ++i) {
                // Health and target are the brain's and the weapons' business, not the fall's.
                EXPECT_EQ(blue[static_cast<std::size_t>(i)]->health, health[i]);
                EXPECT_EQ(blue[static_cast<std::size_t>(i)]->currentTarget.get(), target[i]);
            }
    };
    Play(s);
    ASSERT_GT(frame, 2);
    game::BattleSystem* battle = game::BattleSystem::Instance();
    // Held down for under a second, then eased back within a second more.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(battle->Team1Stats[static_cast<std::size_t>(i)]->Footing(), 1) << i;
        EXPECT_FALSE(battle->Team1Stats[static_cast<std::size_t>(i)]->isDead) << i;
    }
    // The brawler pushed twice too hard is on its feet again.
    EXPECT_LT(footing[1], 0.5f);
    EXPECT_GT(battle->Team1Stats[1]->hip->position().y, game::FallWatch::STOOD_HIP);
}

// A dead unit keeps Death's limp drives whatever pushes it.
TEST_F(Balance, ADeadUnitLosesNoFooting) {
    app::BattleSetup s;
    s.maxSeconds = 1;
    s.blue.push_back({kBrawler, "", 0, -11.5f, "b"});
    s.blue.push_back({kBrawler, "", 4, -11.5f, "b"});
    s.red.push_back({kBrawler, "", 0, 11.5f, "r"});
    int frame = 0;
    s.onFrame = [&] {
        game::BattleSystem* battle = game::BattleSystem::Instance();
        Movement& unit = *battle->Team1Stats[0];
        if (++frame != 2) return;
        unit.health = 0;
        unit.CheckDeath();
        ASSERT_TRUE(unit.isDead);
        const float spring = unit.hipJoint->xDrive().positionSpring;
        unit.LoseFooting(1e6f, true);
        EXPECT_EQ(unit.Footing(), 1);
        EXPECT_EQ(unit.hipJoint->xDrive().positionSpring, spring);
        EXPECT_EQ(spring, 0);
    };
    Play(s);
    EXPECT_GT(frame, 2);
}

// A unit down on the ground is not felled again while it gets up: a second blow pushes it but
// leaves the returning footing as it was (else a melee round a fallen unit pins it down till it
// dies). A unit only staggered, still on its feet, is felled by the next blow.
TEST_F(Balance, AFelledUnitIsNotFelledAgainWhileItGetsUpAStaggeredOneIs) {
    app::BattleSetup s;
    s.maxSeconds = 3.5;
    s.blue.push_back({kBrawler, "", -6, -11.5f, "b"});
    s.blue.push_back({kBrawler, "", 6, -11.5f, "b"});
    s.red.push_back({kTitan, "", 0, 11.5f, "r"});
    int frame = 0;
    bool hitAgain = false;
    float felledBefore = -1, felledAfter = -1, staggeredBefore = -1, staggeredAfter = -1;
    s.onFrame = [&] {
        game::BattleSystem* battle = game::BattleSystem::Instance();
        ASSERT_NE(battle, nullptr);
        Movement& felled = *battle->Team1Stats[0];
        Movement& staggered = *battle->Team1Stats[1];
        const float takes = Mass(felled) * felled.stability * Movement::FOOTING_PUSH;
        if (++frame == 2) {
            felled.LoseFooting(1.05f * takes, true);
            staggered.LoseFooting(1.2f * takes);
            ASSERT_EQ(felled.Footing(), 0);
            ASSERT_GE(staggered.Footing(), 0.5f);
            return;
        }
        // Once the felled one's footing has begun to come back, both take a big blow.
        if (hitAgain || frame < 3 || !(felled.Footing() > 0)) return;
        hitAgain = true;
        felledBefore = felled.Footing();
        staggeredBefore = staggered.Footing();
        felled.LoseFooting(3 * takes, true);
        staggered.LoseFooting(3 * takes);
        felledAfter = felled.Footing();
        staggeredAfter = staggered.Footing();
    };
    Play(s);
    ASSERT_TRUE(hitAgain);
    EXPECT_EQ(felledAfter, felledBefore);
    EXPECT_LT(staggeredAfter, staggeredBefore);
    EXPECT_EQ(staggeredAfter, 0);
    // Both stand firm again before the end.
    game::BattleSystem* battle = game::BattleSystem::Instance();
    for (int i = 0; i < 2; ++i) {
        const Movement& unit = *battle->Team1Stats[static_cast<std::size_t>(i)];
        EXPECT_EQ(unit.Footing(), 1) << i;
        EXPECT_GT(unit.hip->position().y, game::FallWatch::STOOD_HIP) << i;
    }
}

// Heavy blows among heavy and light melee units: many fall, they get up, and no living hip goes
// into the ground or off the field.
TEST_F(Balance, AMeleeKnocksDownButSinksNoOneAndThrowsNoOneOffTheField) {
    app::BattleSetup s;
    s.maxSeconds = 60;
    const int kinds[] = {kBrawler, kClubber, kShieldbearer, kTitan, kSwordsman, kTwinBlades};
    for (int i = 0; i < 18; ++i) {
        const float x = -10.0f + 20.0f * static_cast<float>(i % 9) / 8.0f;
        s.blue.push_back({kinds[i % 6], "", x, -5.0f - 2.0f * static_cast<float>(i / 9), "b"});
        s.red.push_back({kinds[(i + 3) % 6], "", -x, 7.0f - 2.0f * static_cast<float>(i / 9), "r"});
    }
    game::FallWatch watch;
    s.onFrame = [&] {
        game::BattleSystem* battle = game::BattleSystem::Instance();
        watch.Sample(battle->Team1Stats, kFrame);
        watch.Sample(battle->Team2Stats, kFrame);
    };
    const app::BattleResult r = Play(s);
    const game::FallWatch::Figures f = watch.figures();
    EXPECT_EQ(f.units, 36);
    EXPECT_LT(r.blue.survivors + r.red.survivors, 36) << "nobody fought";
    // Knocked down, not only pushed: else the rest proves nothing.
    EXPECT_GE(f.unitsFell, 4);
    EXPECT_GE(f.getUps, 3);
    // The hip is a box 0.2 m thick: lying on the ground its centre is about 0.1 m up.
    EXPECT_GT(f.lowestLivingHip, 0.0f);
    EXPECT_EQ(f.sunk, 0);
    EXPECT_EQ(f.leftField, 0);
}

}  // namespace
