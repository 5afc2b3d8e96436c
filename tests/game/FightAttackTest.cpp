// When a unit attacks instead of walking, and its weapon: the cooldown that runs only while its
// owner fights, an attack that is not ready, and the swing's hit window that strikes the first
// foreign collider it touches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Time.h"
#include "tests/game/FightFixture.h"

namespace fight {
namespace {

TEST_F(Fight, AUnitAttacksStrictlyInsideItsCombatDistanceAndWalksOtherwise) {
    struct Case {
        const char* name;
        Vec3 offset;  // target hip from the unit's hip
        bool attacks;
    };
    const Case cases[] = {
        {"2.9 ahead", {0, 0, 2.9f}, true},
        {"exactly 3 ahead", {0, 0, 3}, false},
        // Range is the straight distance: close on the ground but far above is out of reach.
        {"1.8 ahead, 2.5 up", {0, 2.5f, 1.8f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Movement& blue = Spawn(Teams::Team1, {0, 0, 0}, [](Movement& m) {
            m.moveSpeed = 20;
            m.minimumCombatDistance = 3;
            WeaponOf(m).CanAttackDirectly = true;
        });
        Movement& red = Spawn(Teams::Team2, {0, 0, 10});
        Start();
        red.isStandby = true;  // a still target
        PlaceHip(red, blue.hip->position() + c.offset);
        Weapon& weapon = WeaponOf(blue);
        ASSERT_TRUE(weapon.CanSwing);
        Steps(1);
        EXPECT_EQ(!weapon.CanSwing, c.attacks);
        EXPECT_EQ(Swinging(weapon), c.attacks);
        EXPECT_EQ(Field<bool>(blue, "walk"), !c.attacks);
        Vec3 v = blue.hip->velocity();
        if (c.attacks) {
            EXPECT_LT(v.magnitude(), 1e-5f);
        } else {
            EXPECT_GT(v.z, 1e-3f);
            EXPECT_NEAR(v.x, 0, 1e-5f);
        }
        // Facing the target either way: a quarter turn about the vertical axis towards +z.
        EXPECT_LT(Quat::Angle(blue.hipJoint->targetRotation(), Quat::AngleAxis(90, Vec3::up())),
                  1e-2f);
    }
}

TEST_F(Fight, TheCooldownRunsOnlyWhileTheOwnerFights) {
    enum class Owner { Placed, Dead, Fighting };
    struct Case {
        const char* name;
        Owner owner;
        bool direct;
        float first;  // seconds after the start when the first swing may open; < 0: never
    };
    const Case cases[] = {
        {"placed", Owner::Placed, false, -1},
        {"dead", Owner::Dead, false, -1},
        {"fighting", Owner::Fighting, false, 0.5f},
        {"fighting, ready at once", Owner::Fighting, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Movement& blue = Spawn(Teams::Team1, {0, 0, 0}, [&c](Movement& m) {
            m.minimumCombatDistance = 3;
            WeaponOf(m).CanAttackDirectly = c.direct;
            WeaponOf(m).CooldownDuration = 0.5f;
        });
        Movement& red = Spawn(Teams::Team2, {2, 0, 0});
        Start();
        red.isStandby = true;
        if (c.owner == Owner::Placed) blue.isStandby = true;
        if (c.owner == Owner::Dead) Kill(blue);
        Weapon& w = WeaponOf(blue);
        std::vector<float> swings;
        bool was = false;
        const float t0 = Time::time();
        while (Time::time() - t0 < 1.75f) {
            Frame();
            if (Swinging(w) && !was) swings.push_back(Time::time() - t0);
            was = Swinging(w);
            if (c.owner != Owner::Fighting) {
                ASSERT_EQ(Cooldown(w), 0) << "frozen";
                ASSERT_EQ(w.CanSwing, c.direct);
            }
        }
        if (c.first < 0) {
            EXPECT_TRUE(swings.empty());
            continue;
        }
        // A swing opens at the first physics step after the cooldown has filled up, and the
        // next one a full cooldown of frames later.
        ASSERT_GE(swings.size(), 3u);
        EXPECT_GE(swings[0], c.first);
        EXPECT_LE(swings[0], c.first + 0.02f + 2 * kFrame);
        for (std::size_t i = 1; i < swings.size(); ++i) {
            EXPECT_GE(swings[i] - swings[i - 1], 0.5f - 1e-4f) << i;
            EXPECT_LE(swings[i] - swings[i - 1], 0.5f + 0.02f + 2 * kFrame) << i;
        }
    }
}

TEST_F(Fight, AnAttackThatIsNotReadyChangesNothing) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "ready" : "charging");
        Open();
        Movement& blue = Spawn(Teams::Team1, {0, 0, 0}, [](Movement& m) {
            WeaponOf(m).CooldownDuration = 0.5f;
            WeaponOf(m).swordForce = 40;
        });
        Spawn(Teams::Team2, {0, 0, 9});
        Start();
        Weapon& w = WeaponOf(blue);
        Seconds(ready ? 0.6f : 0.3f);
        ASSERT_EQ(w.CanSwing, ready);
        const float cooldown = Cooldown(w);
        Rigidbody* hand = w.entity().GetComponent<Rigidbody>();
        hand->setVelocity(Vec3::zero());
        w.Attack();
        EXPECT_EQ(Swinging(w), ready);
        EXPECT_FALSE(w.CanSwing);
        EXPECT_EQ(Cooldown(w), ready ? 0 : cooldown);
        Steps(1);
        if (!ready) {
            EXPECT_LT(hand->velocity().magnitude(), 1e-6f);
        } else {
            // Pushed towards its aim point.
            Vec3 toAim = (w.targetHit->transform().position() - hand->position()).normalized();
            EXPECT_GT(Vec3::Dot(hand->velocity().normalized(), toAim), 0.99f);
        }
    }
}

TEST_F(Fight, ASwingStrikesTheFirstForeignColliderItTouchesAndOnlyThat) {
    struct Touch {
        const char* who;   // "friend", "enemy", "ground"
        const char* part;  // a part of that unit ("" for the ground)
        float seconds;     // held for
    };
    struct Case {
        const char* name;
        std::vector<Touch> touches;
        bool stillSwingingAfterFirst;
        float enemyHealth;  // after everything
        bool enemyPushed;
    };
    const Case cases[] = {
        {"an enemy's hip", {{"enemy", "Hip", 0.1f}}, false, 75, true},
        // The plate has no body of its own: the hit counts, only the push is missing.
        {"an enemy's plate", {{"enemy", "Hip/Plate", 0.1f}}, false, 75, false},
        {"friends only, then too late for the enemy",
         {{"friend", "Hip", 0.35f}, {"friend", "Hip/Leg", 0.1f}, {"enemy", "Hip", 0.1f}},
         true,
         100,
         false},
        {"the ground first", {{"ground", "", 0.1f}, {"enemy", "Hip", 0.1f}}, false, 100, false},
        {"the enemy twice", {{"enemy", "Hip", 0.1f}, {"enemy", "Hip/Leg", 0.1f}}, false, 75, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Entity* ground = world_->CreateEntity("Ground");
        ground->transform().setPosition({0, -5, 0});
        ground->AddComponent<BoxCollider>()->size = {2, 2, 2};
        Movement& blue = Spawn(Teams::Team1, {0, 0, 0}, [](Movement& m) {
            WeaponOf(m).CanAttackDirectly = true;
            WeaponOf(m).knockbackForce = 100;
        });
        Movement& friendly = Spawn(Teams::Team1, {-5, 0, 0});
        Movement& red = Spawn(Teams::Team2, {5, 0, 0});
        Start();
        red.isStandby = true;  // a still target
        Steps(1);
        Weapon& w = WeaponOf(blue);
        w.Attack();
        ASSERT_TRUE(Swinging(w));
        const float opened = Time::time();
        for (std::size_t i = 0; i < c.touches.size(); ++i) {
            const Touch& t = c.touches[i];
            Movement* unit = std::string(t.who) == "enemy"    ? &red
                             : std::string(t.who) == "friend" ? &friendly
                                                              : nullptr;
            // From the -x side, so that a push has a direction.
            Vec3 at = (unit ? Part(*unit, t.part).transform().position()
                            : ground->transform().position()) -
                      Vec3{0.15f, 0, 0};
            const float from = Time::time();
            while (Time::time() - from < t.seconds) {
                PutHand(blue, at);
                Frame();
            }
            if (i == 0) {
                EXPECT_EQ(Swinging(w), c.stillSwingingAfterFirst);
            }
        }
        EXPECT_FALSE(Swinging(w));
        if (c.stillSwingingAfterFirst) {
            // Closed by the time-out, 0.4 s after it opened.
            EXPECT_GE(Time::time() - opened, Weapon::DEACTIVE_HIT_TIME);
        }
        EXPECT_FLOAT_EQ(red.health, c.enemyHealth);
        EXPECT_FLOAT_EQ(friendly.health, 100);
        EXPECT_FALSE(red.isDead);
        const float push = red.hip->velocity().magnitude();
        if (c.enemyPushed) {
            EXPECT_GT(red.hip->velocity().x, 1e-3f);  // away from the hand that came from -x
        } else {
            EXPECT_LT(push, 1e-5f);
        }
    }
}

}  // namespace
}  // namespace fight
