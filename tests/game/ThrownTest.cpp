// Thrown weapons and their projectiles: the ballistic launch, the hand model, spears that
// stick and wound, and bombs that blast once with their area damage and push.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/render/TrailRenderer.h"
#include "game/units/Movement.h"
#include "game/weapons/Explosion.h"
#include "game/weapons/Grenade.h"
#include "game/weapons/Spear.h"
#include "game/weapons/ThrowWeapon.h"
#include "game/weapons/Throwable.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::Explosion;
using game::Grenade;
using game::Movement;
using game::Spear;
using game::Teams;
using game::Throwable;
using game::ThrowWeapon;

namespace {

using support::kFrame;

// Private state is arranged and read as the driver's `set` and `expect` do.
using support::Set;
using support::Show;

// Compares each component by itself, so a failure names the axis that is off. A tolerance of 0
// asks for equality.
void ExpectNear(Vec3 got, Vec3 want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A world over the game's content (for the projectile and effect templates), with a ground
// and units built in code: a root with Movement and parts that each have a body and a
// collider, floating without gravity so that any push shows as velocity.
class Thrown : public ::testing::Test {
protected:
    void SetUp() override {
        world_ = std::make_unique<World>(WorldOptions{support::GameContent(), 1});
        Entity* ground = world_->CreateEntity("Ground");
        // The box is 1 m high and centred half a metre down, which puts its top at y = 0.
        ground->transform().setPosition({0, -0.5f, 0});
        ground->AddComponent<BoxCollider>()->size = {60, 1, 60};
    }

    // Plain pointers into the world, which owns the components; they are no use once the world is
    // reset.
    struct Unit {
        Movement* stats;
        std::vector<Rigidbody*> parts;
    };

    // Builds the unit as a root that carries the health and the team, with the bodies and
    // colliders on its children. Hits and blasts therefore meet a part and have to find their way
    // to the root. With parts = 0 the unit is only a target or a thrower and nothing can touch it.
    Unit MakeUnit(const char* name, Teams team, Vec3 at, int parts, float health = 100) {
        Entity* root = world_->CreateEntity(name);
        root->tag = game::TeamName(team);
        root->transform().setPosition(at);
        Unit u{root->AddComponent<Movement>(), {}};
        u.stats->currTeam = team;
        u.stats->health = health;
        // Keeps whatever target the test gives it; it has no hip, so it never walks.
        u.stats->GetTarget = game::Target::Random;
        for (int i = 0; i < parts; ++i) {
            Entity* part = world_->CreateEntity(std::string(name) + "Part" + std::to_string(i),
                                                &root->transform());
            // The collider is on the part, so the part needs the team's tag as well as the root.
            part->tag = root->tag;
            // Spaces the parts evenly on a circle of radius 0.5 m, 1 m above the root. Five parts
            // stand 72 degrees apart; a single part sits at (0.5, 1, 0), which the positions in
            // the tests below rely on. With no parts the loop is skipped and the division never
            // happens.
            const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(parts);
            part->transform().setLocalPosition({0.5f * std::cos(angle), 1, 0.5f * std::sin(angle)});
            auto* body = part->AddComponent<Rigidbody>();
            body->useGravity = false;
            part->AddComponent<SphereCollider>()->radius = 0.15f;
            u.parts.push_back(body);
        }
        return u;
    }

    // Two units that keep each other as targets, so neither idles.
    void Face(Unit& a, Unit& b) {
        a.stats->currentTarget = b.stats;
        b.stats->currentTarget = a.stats;
    }

    // Builds a bomb in code, so a test can choose its fuse and place without a throw. By default
    // it belongs to Team1, and its blast does 30 damage within 3 m.
    Explosion* MakeBomb(Vec3 at, float fuse, const char* team = "Team1") {
        Entity* e = world_->CreateEntity("Bomb");
        e->tag = "Projectiles";
        e->transform().setPosition(at);
        auto* body = e->AddComponent<Rigidbody>();
        // A kinematic body ignores gravity, so the bomb hangs where it was put until a test
        // changes this.
        body->isKinematic = true;
        auto* trigger = e->AddComponent<SphereCollider>();
        // As a trigger it reports contacts without pushing what it touches, so any push measured
        // comes from the blast.
        trigger->isTrigger = true;
        trigger->radius = 0.3f;
        auto* bomb = e->AddComponent<Explosion>();
        bomb->isHoming = false;
        bomb->durationExplode = fuse;
        bomb->radius = 3;
        bomb->damage = 30;
        bomb->knockbackForce = 200;
        bomb->currTeam = team;
        return bomb;
    }

    // Pairs the template with its path, as a field loaded from content would hold it.
    TemplateRef Tpl(const char* path) {
        return TemplateRef{world_->content()->FindTemplate(path), path};
    }

    void Frames(int n) { support::Frames(*world_, n); }

    std::unique_ptr<World> world_;
};

}  // namespace

// ---- the launch ----------------------------------------------------------------------------

TEST(ThrowVelocity, ReachesTheTargetInTheGivenTime) {
    // The launch formula is static and takes its gravity from the physics settings, so a world has
    // to exist even though nothing is put in it.
    World w;  // gravity (0, -9.81, 0)
    struct Case {
        Vec3 target, origin;
        float time;
        Vec3 want;
    };
    // The velocity wanted is the distance divided by the time, plus half of gravity times the time
    // upward. For the last row the distance is (3, 0, -4) in 0.5 s, which gives 6 and -8 across
    // and 9.81 × 0.5 / 2 = 2.4525 up.
    const Case cases[] = {
        {{10, 0, 0}, {0, 0, 0}, 1, {10, 4.905f, 0}},
        // Straight above or below: nothing horizontal at all.
        {{0, 5, 0}, {0, 0, 0}, 1, {0, 5 + 4.905f, 0}},
        {{2, -3, 1}, {2, 0, 1}, 2, {0, -1.5f + 9.81f, 0}},
        {{3, 1, -4}, {0, 1, 0}, 0.5f, {6, 0.5f * 9.81f * 0.5f, -8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target.x << " " << c.target.y << " "
                                        << c.target.z << " in " << c.time);
        ExpectNear(ThrowWeapon::CalculateVelocity(c.target, c.origin, c.time), c.want, 1e-4f);
    }
    // No flight time, no velocity (rather than an endless one).
    ExpectNear(ThrowWeapon::CalculateVelocity({10, 0, 0}, {}, 0), {}, 0);
}

TEST(ThrowVelocity, FollowsTheWorldsGravity) {
    World w;
    // With gravity 20 and one second of flight the upward part is 20 × 1 / 2 = 10, so a formula
    // with 9.81 built in would give 4.905 and fail.
    Physics::setGravity({0, -20, 0});
    ExpectNear(ThrowWeapon::CalculateVelocity({10, 0, 0}, {}, 1), {10, 10, 0}, 1e-4f);
}

TEST_F(Thrown, ABodyLaunchedSoLandsOnItsTarget) {
    Entity* e = world_->CreateEntity("Ball");
    e->transform().setPosition({0, 2, 0});
    auto* body = e->AddComponent<Rigidbody>();
    e->AddComponent<SphereCollider>()->radius = 0.05f;
    const Vec3 target{8, 3, -4};
    // The target is (8, 1, -4) away and the flight lasts 1 s, so the ball leaves at (8, 5.905,
    // -4). Its collider is small and the way is clear, so nothing but gravity bends the path.
    body->setVelocity(ThrowWeapon::CalculateVelocity(target, {0, 2, 0}, 1));
    // One second of physics steps.
    for (int i = 0; i < 50; ++i) world_->RunFrame(0.02f);
    // The fixed-step integration loses about g × step / 2 metres of height per second.
    ExpectNear(body->position(), target, 0.15f);
}

// ---- the throwing weapon -----------------------------------------------------------------

TEST_F(Thrown, TheHandModelShowsOnceFourFifthsOfTheCooldownHavePassed) {
    Unit thrower = MakeUnit("Thrower", Teams::Team1, {}, 0);
    Unit target = MakeUnit("Target", Teams::Team2, {0, 0, 10}, 0);
    Face(thrower, target);
    Entity* grip = world_->CreateEntity("Grip", &thrower.stats->transform());
    auto* weapon = grip->AddComponent<Spear>();
    weapon->stats = thrower.stats;
    weapon->CooldownDuration = 2.5f;
    Entity* model = world_->CreateEntity("Model", &grip->transform());
    weapon->objectOnHand = model;
    // Lets the new components start before their private state is overwritten below.
    Frames(1);

    struct Case {
        const char* cooldown;
        bool shown;
    };
    // Equality counts: 0.8 × 2.5 is exactly 2.
    for (Case c : {Case{"1.99", false}, Case{"2", true}, Case{"2.5", true}}) {
        SCOPED_TRACE(c.cooldown);
        // Hidden again before each case, so a model found showing was shown by the weapon in that
        // very frame.
        model->SetActive(false);
        // The cooldown is private, so it is set by name with a text value.
        Set(*weapon, "_currentCooldown", c.cooldown);
        weapon->CanSwing = true;  // holds the count where it is
        Frames(1);
        EXPECT_EQ(model->activeSelf(), c.shown);
    }
}

TEST_F(Thrown, AWeaponThatStartsChargedLeavesItsHandModelAloneUntilItsFirstThrow) {
    Unit thrower = MakeUnit("Thrower", Teams::Team1, {}, 0);
    Unit target = MakeUnit("Target", Teams::Team2, {0, 0, 10}, 0);
    Face(thrower, target);
    Entity* grip = world_->CreateEntity("Grip", &thrower.stats->transform());
    auto* weapon = grip->AddComponent<Spear>();
    weapon->stats = thrower.stats;
    weapon->CanAttackDirectly = true;
    // The 60 frames below last one second, twice this cooldown, so the model has had ample time to
    // appear if the cooldown alone decided it.
    weapon->CooldownDuration = 0.5f;
    Entity* model = world_->CreateEntity("Model", &grip->transform());
    model->SetActive(false);
    weapon->objectOnHand = model;
    Frames(60);
    // The weapon is ready, yet the model stays hidden, because no throw has taken it out of the
    // hand.
    EXPECT_TRUE(weapon->CanSwing);
    EXPECT_FALSE(model->activeSelf());
}

TEST_F(Thrown, ASpearThrowFliesAtTheTargetsHipWithTheThrowersDamage) {
    Unit thrower = MakeUnit("Thrower", Teams::Team1, {}, 1);
    Unit target = MakeUnit("Target", Teams::Team2, {6, 0, 8}, 1);
    Face(thrower, target);
    // The throw aims at the hip, here the unit's only part at (6.5, 1, 8), and not at the root on
    // the ground.
    target.stats->hip = target.parts[0];
    Entity* launch = world_->CreateEntity("Launch", &thrower.stats->transform());
    // The launch point is apart from the grip, so a spear started from the wrong one would be
    // noticed.
    launch->transform().setLocalPosition({0, 1.5f, 1});
    Entity* grip = world_->CreateEntity("Grip", &thrower.stats->transform());
    auto* weapon = grip->AddComponent<Spear>();
    weapon->stats = thrower.stats;
    weapon->targetHit = launch;
    weapon->spearObject = Tpl("projectiles/Spear");
    weapon->weaponDamage = 33;
    weapon->knockbackForce = 444;
    weapon->CanAttackDirectly = true;
    Entity* model = world_->CreateEntity("Model", &grip->transform());
    weapon->objectOnHand = model;
    // One frame for the weapon to start; the throw is then made by a direct call, not by waiting
    // for its turn.
    Frames(1);

    weapon->Attack();
    // The hip has not moved since the throw, as no frame has run, so the same formula gives the
    // velocity to expect. From (0, 1.5, 1) the hip is (6.5, -0.5, 7) away, and a flight of 1 s
    // gives (6.5, 4.405, 7).
    const Vec3 vo = ThrowWeapon::CalculateVelocity(target.parts[0]->position(),
                                                   launch->transform().position(), 1);
    EXPECT_FALSE(model->activeSelf());
    // The hand is turned along the launch velocity, which points above the target, and not
    // straight at it.
    ExpectNear(grip->transform().forward(), vo.normalized(), 1e-4f);
    EXPECT_FALSE(weapon->CanSwing);

    auto* spear = world_->FindObjectOfType<Throwable>();
    ASSERT_TRUE(spear);
    ExpectNear(spear->transform().position(), launch->transform().position(), 1e-5f);
    EXPECT_EQ(spear->weaponDamage, 33);
    EXPECT_EQ(spear->knockbackForce, 444);
    ASSERT_TRUE(spear->rb);
    // Checked before any further frame, since gravity would already have changed it.
    ExpectNear(spear->rb->velocity(), vo, 1e-3f);

    // It arrives about a second later and sticks in the hip it was thrown at.
    for (int i = 0; i < 90 && !spear->hitSomething; ++i) Frames(1);
    EXPECT_TRUE(spear->hitSomething);
    // The spear hangs on the part that was struck, not on the unit's root.
    EXPECT_EQ(spear->entity().parent(), &target.parts[0]->entity());
    EXPECT_EQ(target.stats->health, 100 - 33);
}

TEST_F(Thrown, AGrenadeThrowArmsABallisticBombForTheThrowersTeam) {
    // The thrower is on Team2 here, the opposite of MakeBomb's default, so the team read back must
    // have come from the throw.
    Unit thrower = MakeUnit("Thrower", Teams::Team2, {}, 0);
    Unit target = MakeUnit("Target", Teams::Team1, {0, 0, 8}, 1);
    Face(thrower, target);
    target.stats->hip = target.parts[0];
    Entity* launch = world_->CreateEntity("Launch", &thrower.stats->transform());
    launch->transform().setLocalPosition({0, 1.5f, 1});
    Entity* grip = world_->CreateEntity("Grip", &thrower.stats->transform());
    auto* weapon = grip->AddComponent<Grenade>();
    weapon->stats = thrower.stats;
    weapon->targetHit = launch;
    weapon->objSpawn = Tpl("projectiles/Bomb");
    weapon->weaponDamage = 21;
    weapon->knockbackForce = 1234;
    weapon->durationExplode = 1.5f;
    weapon->bombSpeed = 7;
    weapon->radius = 2.5f;
    // Flight time and fuse are separate values: this one shapes the launch, while durationExplode
    // is handed to the bomb.
    weapon->throwDuration = 0.8f;
    weapon->CanAttackDirectly = true;
    Frames(1);

    weapon->Attack();
    auto* bomb = world_->FindObjectOfType<Explosion>();
    ASSERT_TRUE(bomb);
    EXPECT_EQ(Show(*bomb, "damage"), "21");
    EXPECT_EQ(Show(*bomb, "knockbackForce"), "1234");
    EXPECT_EQ(Show(*bomb, "durationExplode"), "1.5");
    EXPECT_EQ(Show(*bomb, "speed"), "7");
    EXPECT_EQ(Show(*bomb, "radius"), "2.5");
    EXPECT_EQ(Show(*bomb, "isHoming"), "false");
    EXPECT_EQ(Show(*bomb, "isBigExplosion"), "false");
    EXPECT_EQ(Show(*bomb, "currTeam"), "Team2");
    // A thrown bomb does not home in, so it is given no target although the thrower has one.
    EXPECT_EQ(Show(*bomb, "target"), "none");
    // The hip at (0.5, 1, 8) is (0.5, -0.5, 7) from the launch point. In 0.8 s that needs (0.625,
    // -0.625 + 3.924, 8.75), or 3.299 upward.
    ExpectNear(bomb->entity().GetComponent<Rigidbody>()->velocity(),
               ThrowWeapon::CalculateVelocity(target.parts[0]->position(),
                                              launch->transform().position(), 0.8f),
               1e-3f);
}

TEST(ThrowContent, AThrowerThatCannotThrowIsRefusedWithItsFileAndField) {
    struct Case {
        const char* unit;
        const char* message;
    };
    // Each unit has a single fault, which must be refused at load time, before any battle could
    // trip over it. The path in the message leads to the component and field to mend.
    const Case cases[] = {
        {"units/ZeroFlight",
         "units/ZeroFlight.json: /components/0/throwDuration: a throw needs a flight time above "
         "zero"},
        {"units/NoLaunchPoint",
         "units/NoLaunchPoint.json: /components/0/targetHit: a thrower needs its launch point"},
        {"units/SpearOfBombs",
         "units/SpearOfBombs.json: /components/0/spearObject: the spear's root needs a Throwable "
         "and a Rigidbody"},
        {"units/BombOfSpears",
         "units/BombOfSpears.json: /components/0/objSpawn: the bomb's root needs an Explosion and "
         "a Rigidbody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // These broken units live in a content folder of the tests, apart from the game's own.
        const std::string error = support::LoadError(support::TestContent("thrown"), c.unit);
        // Only searched for, since the full error may say more around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// ---- the spear -----------------------------------------------------------------------------

TEST_F(Thrown, ASpearSticksInTheBodyItStrikesAndWoundsItsUnit) {
    // The single part stands at (0.5, 1, 0). One part means one possible hit, which keeps the
    // health arithmetic below simple.
    Unit struck = MakeUnit("Struck", Teams::Team2, {}, 1);
    // Out of reach at 30 m; it is there only to be a target, so that the struck unit does not
    // idle.
    Unit other = MakeUnit("Other", Teams::Team1, {0, 0, 30}, 0);
    Face(struck, other);
    Rigidbody* part = struck.parts[0];
    const Vec3 partAt = part->position();

    Entity* e = world_->Instantiate(*Tpl("projectiles/Spear").tpl, partAt + Vec3{-4, 0, 0},
                                    Quat::identity());
    auto* spear = e->GetComponent<Throwable>();
    // Set before Initialize, which readies the spear for flight.
    spear->lifeTimer = 2;
    spear->Initialize();
    spear->weaponDamage = 40;
    spear->knockbackForce = 500;
    // Without gravity the spear flies level along x. At 20 m/s it covers the 4 m in about 0.2 s,
    // or 12 frames, well within the 30 allowed below.
    spear->rb->useGravity = false;
    spear->rb->setVelocity({20, 0, 0});
    Frames(2);
    // In flight it points along its way.
    ExpectNear(e->transform().forward(), {1, 0, 0}, 1e-3f);

    for (int i = 0; i < 30 && !spear->hitSomething; ++i) Frames(1);
    ASSERT_TRUE(spear->hitSomething);
    EXPECT_EQ(e->parent(), &part->entity());
    // With its collider off, the stuck spear cannot strike again or push against the body that
    // carries it.
    EXPECT_FALSE(e->GetComponent<BoxCollider>()->enabled());
    EXPECT_EQ(spear->rb->constraints, kFreezeAll);
    EXPECT_FALSE(e->GetComponent<TrailRenderer>()->emitting);
    // One wound of 40 from 100, although the spear stays in the body.
    EXPECT_EQ(struck.stats->health, 60);
    EXPECT_EQ(e->GetComponent<AudioSource>()->lastPlayed, spear->_clip);
    Frames(3);
    // Pushed away from the spear, along its flight.
    EXPECT_GT(part->velocity().x, 0);

    // Stuck, it rides along with the body.
    part->setPosition(partAt + Vec3{0, 2, 0});
    Frames(2);
    EXPECT_NEAR(e->transform().position().y, partAt.y + 2, 0.2f);

    // It goes lifeTimer seconds after it was thrown, stuck or not.
    Ref<Entity> gone = e;
    // These 120 frames are 2 s, the whole lifetime, and the flight and the checks above have used
    // up part of it already.
    Frames(120);
    EXPECT_FALSE(gone);
    // The body must not keep a removed spear among its children.
    EXPECT_TRUE(part->entity().children().empty());
}

TEST_F(Thrown, ASpearGlancesOffProjectilesAndSticksSilentlyInTheGround) {
    Entity* plate = world_->CreateEntity("OtherProjectile");
    plate->tag = "Projectiles";
    plate->transform().setPosition({2, 1.2f, 0});
    // The plate spans y from 0.8 to 1.6. The spear needs about 0.2 s to get there and falls about
    // 0.2 m on the way, so it arrives near y = 1.0 and cannot pass above or below.
    plate->AddComponent<BoxCollider>()->size = {0.1f, 0.8f, 1};  // static, in the way

    Entity* e = world_->Instantiate(*Tpl("projectiles/Spear").tpl, {0, 1.2f, 0}, Quat::identity());
    auto* spear = e->GetComponent<Throwable>();
    spear->Initialize();
    spear->weaponDamage = 40;
    spear->rb->setVelocity({10, 0, 0});

    bool stopped = false;  // by the other projectile, without sticking in it
    for (int i = 0; i < 240 && !spear->hitSomething; ++i) {
        Frames(1);
        // Half the launch speed is the mark for having been stopped. The test for hitSomething
        // keeps the halt of the spear sticking in the ground from being counted as this one.
        if (!spear->hitSomething && spear->rb->velocity().x < 5) stopped = true;
    }
    EXPECT_TRUE(stopped) << "the spear never met the other projectile";
    ASSERT_TRUE(spear->hitSomething);
    // The ground was made without a tag, unlike the post in the next test, which is why this hit
    // makes no sound.
    EXPECT_EQ(e->parent()->name, "Ground");
    // Only the throw's own whoosh sounded, never the hit.
    EXPECT_FALSE(e->GetComponent<AudioSource>()->lastPlayed == spear->_clip);
    EXPECT_EQ(e->GetComponent<AudioSource>()->lastPlayed, AudioClipRef::Named("spearthrow"));
}

TEST_F(Thrown, AStruckEntityWithoutAUnitOnlyHoldsTheSpear) {
    Entity* post = world_->CreateEntity("Post");
    // The tag names no team, and there is no Movement on the post or above it to take the damage.
    post->tag = "Scenery";
    post->transform().setPosition({0, 1, 0});
    post->AddComponent<BoxCollider>()->size = {0.3f, 2, 0.3f};

    Entity* e = world_->Instantiate(*Tpl("projectiles/Spear").tpl, {-3, 1, 0}, Quat::identity());
    auto* spear = e->GetComponent<Throwable>();
    spear->Initialize();
    spear->rb->useGravity = false;
    // About 3 m at 15 m/s takes 0.2 s, or 12 frames, so the limit of 60 is generous.
    spear->rb->setVelocity({15, 0, 0});
    for (int i = 0; i < 60 && !spear->hitSomething; ++i) Frames(1);
    ASSERT_TRUE(spear->hitSomething);
    EXPECT_EQ(e->parent(), post);
    // Tagged, so it sounds; no unit, so nobody is hurt.
    EXPECT_EQ(e->GetComponent<AudioSource>()->lastPlayed, spear->_clip);
}

// ---- the bomb ------------------------------------------------------------------------------

TEST_F(Thrown, ABlastWoundsEachEnemyOnceAndPushesEveryBodyButTheKilled) {
    // The nearest part is about 0.66 m from the bomb. That is beyond the 0.45 m at which the two
    // colliders would touch, so no contact sets the bomb off early, yet all five parts lie well
    // within the 3 m blast.
    Unit enemy = MakeUnit("Enemy", Teams::Team2, {1, 0, 0}, 5);
    Unit friendly = MakeUnit("Friend", Teams::Team1, {-1, 0, 0}, 5);
    // With 20 health, the 30 damage of the bomb kills this unit.
    Unit doomed = MakeUnit("Doomed", Teams::Team2, {0, 0, 1.2f}, 5, 20);
    Unit far = MakeUnit("Far", Teams::Team2, {0, 0, 12}, 1);
    Face(enemy, friendly);
    // Both are on the same side; the pairing only keeps them from idling.
    Face(doomed, far);
    Entity* prop = world_->CreateEntity("Crate");
    prop->transform().setPosition({0, 1, -1.5f});
    auto* propBody = prop->AddComponent<Rigidbody>();
    propBody->useGravity = false;
    prop->AddComponent<BoxCollider>()->size = {0.4f, 0.4f, 0.4f};

    // The fuse is long enough for everything to start and settle; the test then cuts it to zero so
    // that the blast falls in the very next frame.
    Explosion* bomb = MakeBomb({0, 1, 0}, 5);
    bomb->smallExplosionEffect = Tpl("projectiles/SmallBlast");
    Frames(2);
    Set(*bomb, "durationExplode", "0");
    Ref<Entity> bombEntity = &bomb->entity();
    Frames(1);
    EXPECT_FALSE(bombEntity);

    EXPECT_EQ(enemy.stats->health, 70);      // five parts in range, one wound
    EXPECT_EQ(friendly.stats->health, 100);  // the bomb's own side
    EXPECT_TRUE(doomed.stats->isDead);
    EXPECT_EQ(far.stats->health, 100);  // out of range
    // Gives the physics step time to turn the pushes into velocity.
    Frames(2);
    const Vec3 centre{0, 1, 0};
    for (const Unit* u : {&enemy, &friendly})
        for (Rigidbody* part : u->parts) {
            SCOPED_TRACE(part->entity().name);
            // A positive product means the part moves away from the centre of the blast, whatever
            // its direction.
            EXPECT_GT(Vec3::Dot(part->velocity(), part->position() - centre), 0);
        }
    // Exactly zero is wanted: these bodies have no gravity and nothing else touches them, so any
    // push at all would leave a trace.
    for (Rigidbody* part : doomed.parts) EXPECT_EQ(part->velocity().sqrMagnitude(), 0);
    // The crate belongs to no unit, so the push must not depend on finding one.
    EXPECT_GT(Vec3::Dot(propBody->velocity(), propBody->position() - centre), 0);
}

TEST_F(Thrown, TheBlastEffectStaysWhereTheBombWasForTwoSeconds) {
    // A fuse of zero runs out in the first frame.
    Explosion* bomb = MakeBomb({2, 1, 3}, 0);
    bomb->smallExplosionEffect = Tpl("projectiles/SmallBlast");
    bomb->bigExplosionEffect = Tpl("projectiles/BigBlast");
    bomb->isBigExplosion = true;
    Frames(1);
    Entity* effect = world_->FindEntity("BigBlast");
    ASSERT_TRUE(effect);
    EXPECT_FALSE(world_->FindEntity("SmallBlast"));
    // The effect must not be a child of the bomb, or it would go when the bomb does.
    EXPECT_EQ(effect->parent(), nullptr);
    ExpectNear(effect->transform().position(), {2, 1, 3}, 1e-5f);
    Ref<Entity> blast = effect;
    Frames(114);  // 1.9 s
    EXPECT_TRUE(blast);
    // Together with the frames above this is 126 after the blast, or 2.1 s, so the removal is
    // pinned between 1.9 and 2.1 s.
    Frames(12);
    EXPECT_FALSE(blast);
}

TEST_F(Thrown, ABombBlastsOnceWhenItsFuseAndAContactFallInOneFrame) {
    // In a fresh world each time: the frame at which an enemy in the blast is first wounded,
    // with the bomb laid on one of its parts or just beside it.
    auto woundedAt = [this](float fuse, bool touching, float* health) {
        // The old world goes first. SetUp alone would build the new one while the old one still
        // lived, since the old is released only on assignment.
        world_.reset();
        SetUp();
        Unit enemy = MakeUnit("Enemy", Teams::Team2, {}, 1);
        Unit other = MakeUnit("Other", Teams::Team1, {0, 0, 30}, 0);
        Face(enemy, other);
        // At 1.5 m aside the bomb is clear of the part's collider but still inside the 3 m blast,
        // so only the fuse can set it off.
        MakeBomb(enemy.parts[0]->position() + Vec3{touching ? 0.0f : 1.5f, 0, 0}, fuse);
        int frame = 0;
        // Stops at the first wound; a result of 0 means there was none in 20 frames.
        for (int f = 1; f <= 20 && frame == 0; ++f) {
            Frames(1);
            if (enemy.stats->health < 100) frame = f;
        }
        // A second blast might come a frame or more after the first. It would bring the health
        // down to 40 instead of 70.
        Frames(3);
        *health = enemy.stats->health;
        return frame;
    };
    float health = 0;
    // A fuse of 100 s cannot run out within 20 frames, so this run measures the contact alone.
    const int contact = woundedAt(100, true, &health);
    ASSERT_GT(contact, 0) << "the contact never set the bomb off";
    EXPECT_EQ(health, 70);
    // A fuse that runs out in that same frame, first alone, then together with the contact.
    const float fuse = (static_cast<float>(contact) - 0.5f) * kFrame;
    // The fuse ends half a frame before the contact's frame does, clear of rounding at the frame
    // edges. If the contact came in frame 2, the fuse would be 1.5 frames: still burning after the
    // first, spent in the second.
    EXPECT_EQ(woundedAt(fuse, false, &health), contact);
    EXPECT_EQ(health, 70);
    // Now both causes fall in one frame, and the bomb must answer only one of them.
    EXPECT_EQ(woundedAt(fuse, true, &health), contact);
    EXPECT_EQ(health, 70);
}

TEST_F(Thrown, ABombIsNotSetOffByItsOwnSideOrTheGround) {
    Unit friendly = MakeUnit("Friend", Teams::Team1, {0, 0, 0}, 1);
    Unit enemy = MakeUnit("Enemy", Teams::Team2, {0, 0, 30}, 0);
    Face(friendly, enemy);
    // Laid right on the friendly part, so the two colliders overlap from the first frame.
    Explosion* bomb = MakeBomb(friendly.parts[0]->position(), 1);
    bomb->entity().GetComponent<Rigidbody>()->isKinematic = false;  // falls to the ground
    Ref<Entity> bombEntity = &bomb->entity();
    Frames(50);  // 0.83 s, fuse still burning
    EXPECT_TRUE(bombEntity);
    // In all 62 frames have passed, or 1.03 s, just past the fuse of 1 s. The bomb goes when its
    // time is up, which shows it was working all along.
    Frames(12);
    EXPECT_FALSE(bombEntity);
}

TEST_F(Thrown, AHomingBombFliesAtItsTargetAndGoesQuietlyWhenTheTargetIsGone) {
    Unit enemy = MakeUnit("Enemy", Teams::Team2, {10, 0, 0}, 1);
    Unit other = MakeUnit("Other", Teams::Team1, {-30, 0, 0}, 0);
    Face(enemy, other);
    // With a fuse of 100 s, the bomb's early end below can come only from the loss of its target.
    Explosion* bomb = MakeBomb({0, 1, 0}, 100);
    bomb->isHoming = true;
    bomb->speed = 6;
    // The target is the part at (10.5, 1, 0), level with the bomb, so the whole flight is along x
    // and the distance can be read from that axis alone.
    bomb->target = &enemy.parts[0]->entity();
    bomb->smallExplosionEffect = Tpl("projectiles/SmallBlast");
    Frames(30);  // half a second: 3 m, not overshooting
    EXPECT_NEAR(bomb->transform().position().x, 3, 0.05f);
    ExpectNear(bomb->transform().forward(),
               (enemy.parts[0]->position() - bomb->transform().position()).normalized(), 1e-3f);

    // The target's unit is cleared away: the bomb removes itself, with no blast.
    world_->Destroy(&enemy.stats->entity());
    // The reference turns false once the entity is gone, which makes it usable after the bomb's
    // removal where the plain pointer is not.
    Ref<Entity> bombEntity = &bomb->entity();
    Frames(2);
    EXPECT_FALSE(bombEntity);
    // The bomb was given an effect to spawn, so finding none means that it did not blast.
    EXPECT_FALSE(world_->FindEntity("SmallBlast"));
}
