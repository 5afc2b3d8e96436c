// The area abilities (torrent, cat and dog bombs, mushroom, raccoon), the twin blades and the
// support units (letters, rage), on small units built in code inside the test battle scene,
// with the game's own effect templates; and the game's unit templates wired together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "engine/audio/AudioSource.h"
#include "engine/core/Content.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/render/Effects.h"
#include "game/abilities/Mailman.h"
#include "game/abilities/Rotate.h"
#include "game/abilities/Teacher.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "game/units/Movement.h"
#include "game/weapons/Explosion.h"
#include "game/weapons/Kerang.h"
#include "game/weapons/MiawAug.h"
#include "game/weapons/Mushroom.h"
#include "game/weapons/Racoon.h"
#include "game/weapons/VekoScript.h"
#include "game/weapons/WaterTorrent.h"
#include "game/weapons/Weapon.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::BattleSystem;
using game::Movement;
using game::Target;
using game::Teams;
using game::WeaponParent;

namespace {

using support::kFrame;
// All worlds in the fixture below load from this one folder set; the refusal test at the end uses
// a separate set named "abilities".
const engine::ContentFolders kContent = support::TestContent("battle");

using support::Field;
using support::Show;

// A fighting unit reduced to what the abilities touch: a record whose brain is switched off
// (so it neither looks for targets nor goes idle), a weightless hip body with a collider, and
// the team name as tag on all of it.
struct TestUnit {
    // The pointers are borrowed: the world owns the entity and its components, so a TestUnit is
    // good only while that world lives.
    Entity* root = nullptr;
    Movement* stats = nullptr;
    Rigidbody* hip = nullptr;
};

// Each test gets a fresh world and battle. A test builds its units with Unit, hangs the ability
// under test on one with Ability, sets targets by hand because the units' brains are off, and then
// either calls the ability directly or lets frames pass.
class Abilities : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences are made before the world and released after it, so they cover its whole
        // life. Keep this order here and in TearDown.
        prefs_ = std::make_unique<support::MemoryPrefs>();
        world_ = std::make_unique<World>(WorldOptions{kContent, 3});
        battle_ = support::EnterBattle(*world_, 1, {.sandbox = true});
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // battle_; TearDown still runs.
        ASSERT_TRUE(battle_);
        Frames(1);
    }
    void TearDown() override {
        // The records hold raw pointers into the world, so they go before it does.
        units_.clear();
        world_.reset();
        prefs_.reset();
    }

    void Frames(int n) { support::Frames(*world_, n); }
    void Seconds(float s) { support::Seconds(*world_, s); }

    TemplateRef Effect(const std::string& path) {
        return TemplateRef{world_->content()->FindTemplate(path), path};
    }

    // Adds a child that carries the parent's tag, which is how a limb is known to belong to a
    // team. The tag is copied once, so the parent must be tagged before its parts are made, as
    // Unit does.
    Entity* Part(Entity& parent, const char* name, Vec3 at, bool body) {
        Entity* e = world_->CreateEntity(name, &parent.transform());
        e->tag = parent.tag;
        e->transform().setPosition(at);
        if (body) {
            auto* rb = e->AddComponent<Rigidbody>();
            // Without gravity a part stays at the height it was given, so the tests can compare
            // positions after seconds of simulation, and any upward speed must come from a force.
            rb->useGravity = false;
        }
        e->AddComponent<SphereCollider>()->radius = 0.3f;
        return e;
    }

    // Listed in its team, as a placed unit is, so that target queries find it.
    TestUnit& Unit(const char* name, Teams team, Vec3 at, float health = 100) {
        // The root is created without setting its place; the position asked for goes to the hip,
        // which is where the tests expect effects to appear and bombs to aim.
        TestUnit u;
        u.root = world_->CreateEntity(name);
        u.root->tag = game::TeamName(team);
        u.hip = Part(*u.root, "Hip", at, true)->GetComponent<Rigidbody>();
        u.stats = u.root->AddComponent<Movement>();
        u.stats->setEnabled(false);
        u.stats->hip = u.hip;
        u.stats->currTeam = team;
        // Standby holds back timers and rage, as the letter and rage tests show, so a unit meant
        // to act must be out of it.
        u.stats->isStandby = false;
        // Both values start equal, so the unit is at full health. With the default of 100, a
        // health figure can be read directly as a percentage, which the rage tests do.
        u.stats->health = u.stats->realHealth = health;
        (team == Teams::Team1 ? battle_->Team1Stats : battle_->Team2Stats).push_back(u.stats);
        units_.push_back(u);
        return units_.back();
    }

    // Puts the ability on a child of the unit and links the two in both directions: the ability
    // finds its unit through stats, and the unit finds its weapon through weaponScript.
    template <class W>
    W& Ability(TestUnit& u, const char* name = "Ability") {
        Entity* e = world_->CreateEntity(name, &u.root->transform());
        e->tag = u.root->tag;
        W* w = e->AddComponent<W>();
        w->stats = u.stats;
        // A second call for the same unit replaces the first weapon here, so the last one made
        // wins. The twin blades have to set this field back to their leader.
        u.stats->weaponScript = w;
        return *w;
    }

    std::unique_ptr<support::MemoryPrefs> prefs_;
    std::unique_ptr<World> world_;
    BattleSystem* battle_ = nullptr;
    // A deque, because tests keep the references Unit returns while they add more units. Adding at
    // the end of a deque leaves earlier references valid, whereas a growing vector would move its
    // elements.
    std::deque<TestUnit> units_;
};

}  // namespace

// ---- slowing and weakening ---------------------------------------------------------------

TEST_F(Abilities, MushroomSlowsItsTargetDownToEighteenAndNoFurther) {
    struct Case {
        float moveSpeed, decreaseSpeed;
        int uses;
        float expected;
    };
    // A target faster than 18 loses decreaseSpeed but stops at 18, and one at or below 18 is left
    // alone. So 20 - 5 gives 18 instead of 15, 17 stays 17 and is not raised, and 100 less three
    // times 15 gives 55.
    const Case cases[] = {
        {20, 5, 1, 18}, {20, 5, 2, 18}, {17, 5, 1, 17},   {18, 5, 1, 18},
        {30, 5, 1, 25}, {30, 5, 2, 20}, {100, 15, 3, 55},
    };
    TestUnit& mage = Unit("Mage", Teams::Team1, {0, 1, 0});
    auto& mushroom = Ability<game::Mushroom>(mage);
    mushroom.weaponDamage = 4;
    mushroom.mushroomEffect = Effect("effects/Mushroom");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.moveSpeed << " - " << c.uses << " x " << c.decreaseSpeed);
        TestUnit& victim = Unit("Victim", Teams::Team2, {3, 1, 2});
        victim.stats->moveSpeed = c.moveSpeed;
        mage.stats->currentTarget = victim.stats;
        mushroom.decreaseSpeed = c.decreaseSpeed;
        // WhenAttack applies the effect without going through CanSwing, so the uses can follow
        // each other with no frames or cooldown between them.
        for (int i = 0; i < c.uses; ++i) mushroom.WhenAttack();
        EXPECT_FLOAT_EQ(victim.stats->moveSpeed, c.expected);
        // The wound does not depend on the slowing: two uses take 8 health even from a victim
        // already held at speed 18.
        EXPECT_FLOAT_EQ(victim.stats->health, 100 - 4.0f * c.uses);
    }
}

TEST_F(Abilities, TheMushroomRidesOnTheVictimsHipAtHeightThreeForThreeSeconds) {
    TestUnit& mage = Unit("Mage", Teams::Team1, {0, 1, 0});
    // The hip is at 1.2 and not at a round height, so the check for height 3 tells a fixed world
    // height from an offset added to the hip.
    TestUnit& victim = Unit("Victim", Teams::Team2, {3, 1.2f, 2});
    auto& mushroom = Ability<game::Mushroom>(mage);
    mushroom.mushroomEffect = Effect("effects/Mushroom");
    mage.stats->currentTarget = victim.stats;
    // Attack, unlike WhenAttack, is gated by CanSwing. Setting it by hand stands in for a finished
    // cooldown.
    mushroom.CanSwing = true;
    mushroom.Attack();
    Entity& hip = victim.hip->entity();
    ASSERT_EQ(hip.children().size(), 1u);
    // A Ref turns false once its entity is destroyed, so the same handle can later show that the
    // mushroom is gone.
    Ref<Entity> shown = hip.children().front().get();
    EXPECT_EQ(shown->name, "Mushroom");
    EXPECT_LT(Vec3::Distance(shown->transform().position(), {3, 3, 2}), 1e-4f);
    // It moves with the hip.
    victim.hip->setVelocity({2, 0, 0});
    Seconds(1);
    EXPECT_NEAR(shown->transform().position().x, victim.hip->position().x, 1e-3f);
    EXPECT_NEAR(shown->transform().position().y, 3, 1e-3f);
    // The checks bracket the three seconds: 2.9 seconds after the attack the mushroom is still
    // there, and at 3.1 it is not.
    Seconds(1.9f);
    EXPECT_TRUE(shown);
    Seconds(0.2f);
    EXPECT_FALSE(shown);
}

TEST_F(Abilities, RaccoonWoundsItsWholeListAndBluntsWeaponsDownToTen) {
    TestUnit& raccoon = Unit("Raccoon", Teams::Team1, {0, 1, 0});
    auto& racoon = Ability<game::Racoon>(raccoon);
    racoon.weaponDamage = 8;
    racoon.decreaseDamage = 2.5f;
    racoon.racoonEffect = Effect("effects/RaccoonMark");
    struct Case {
        float weaponDamage, expected;
    };
    // A weapon above 10 loses 2.5 but stops at 10, and one at or below 10 keeps its damage. So 12
    // would fall to 9.5 and is held at 10, 20 becomes 17.5, and 9 is not lifted to the floor.
    const Case cases[] = {{12, 10}, {10, 10}, {20, 17.5f}, {9, 9}, {10.5f, 10}};
    std::vector<WeaponParent*> weapons;
    for (const Case& c : cases) {
        // The growing z coordinate sets the victims one unit apart, so their colliders of radius
        // 0.3 do not overlap.
        TestUnit& victim = Unit("Victim", Teams::Team2, {4, 1, static_cast<float>(weapons.size())});
        weapons.push_back(&Ability<WeaponParent>(victim, "Weapon"));
        weapons.back()->weaponDamage = c.weaponDamage;
        // The brain that would normally fill the list is off, so the test writes it. Its order
        // matches that of cases and weapons, and the loop below relies on the shared index.
        raccoon.stats->allTarget.push_back(victim.stats);
    }
    racoon.WhenAttack();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].weaponDamage);
        EXPECT_FLOAT_EQ(weapons[i]->weaponDamage, cases[i].expected);
        Movement& victim = *raccoon.stats->allTarget[i];
        EXPECT_FLOAT_EQ(victim.health, 92);
        // The mark floats over each victim's head.
        ASSERT_EQ(victim.hip->entity().children().size(), 1u);
        EXPECT_NEAR(victim.hip->entity().children().front()->transform().position().y, 3, 1e-4f);
    }
    // A second use: 17.5 falls to 15, the rest stay at their floor or below it.
    racoon.WhenAttack();
    EXPECT_FLOAT_EQ(weapons[2]->weaponDamage, 15);
    EXPECT_FLOAT_EQ(weapons[0]->weaponDamage, 10);
    EXPECT_FLOAT_EQ(weapons[3]->weaponDamage, 9);
}

TEST_F(Abilities, RaccoonHitsAgainAUnitThatDiedSinceItsListWasMadeWithoutKillingItTwice) {
    TestUnit& raccoon = Unit("Raccoon", Teams::Team1, {0, 1, 0});
    auto& racoon = Ability<game::Racoon>(raccoon);
    // decreaseDamage is left at its default here; the fall from 20 to 17.5 and then to 15 shows
    // that it is 2.5. No effect template is set either, so the hit has to work without a mark.
    racoon.weaponDamage = 30;
    TestUnit& frail = Unit("Frail", Teams::Team2, {4, 1, 0}, 20);
    TestUnit& sturdy = Unit("Sturdy", Teams::Team2, {4, 1, 2}, 100);
    WeaponParent& frailWeapon = Ability<WeaponParent>(frail, "Weapon");
    frailWeapon.weaponDamage = 20;
    // The frail unit comes first, so its death happens in the middle of the pass. The sturdy one
    // must still be hit after it: two uses of 30 leave it at 40.
    raccoon.stats->allTarget = {frail.stats, sturdy.stats};

    racoon.WhenAttack();  // kills the frail one
    EXPECT_TRUE(frail.stats->isDead);
    EXPECT_EQ(battle_->counterTeam2, 1);
    EXPECT_FLOAT_EQ(frailWeapon.weaponDamage, 17.5f);

    // The list is only remade when the raccoon's brain sees the dead count change; until then
    // the corpse is wounded and blunted again, and counted once.
    racoon.WhenAttack();
    // The first hit took it from 20 to -10 and the second to -40. Health is not held at zero, so
    // code that reads it must rely on isDead to know about death.
    EXPECT_FLOAT_EQ(frail.stats->health, -40);
    EXPECT_FLOAT_EQ(frailWeapon.weaponDamage, 15);
    EXPECT_EQ(battle_->counterTeam2, 1);
    EXPECT_FLOAT_EQ(sturdy.stats->health, 40);
    EXPECT_FALSE(sturdy.stats->isDead);
}

TEST_F(Abilities, ARaccoonWithAnEmptyListHarmsNobody) {
    TestUnit& raccoon = Unit("Raccoon", Teams::Team1, {0, 1, 0});
    TestUnit& enemy = Unit("Enemy", Teams::Team2, {4, 1, 0});
    auto& racoon = Ability<game::Racoon>(raccoon);
    racoon.racoonEffect = Effect("effects/RaccoonMark");
    // The enemy stands in the battle and in its team's list, but not in allTarget, so a raccoon
    // that searched for victims itself would be caught here.
    racoon.CanSwing = true;
    racoon.Attack();
    EXPECT_FALSE(racoon.CanSwing);  // the use is spent all the same
    EXPECT_FLOAT_EQ(enemy.stats->health, 100);
    EXPECT_TRUE(enemy.hip->entity().children().empty());
}

// ---- the water torrent --------------------------------------------------------------------

TEST_F(Abilities, ATorrentBurstsWhereItWasLaidTwoSecondsLaterWoundingEachEnemyOnce) {
    TestUnit& caller = Unit("Caller", Teams::Team1, {-6, 1, 0});
    auto& kerang = Ability<game::Kerang>(caller);
    kerang.wt = Effect("effects/WaterTorrent");
    kerang.radius = 3;
    kerang.weaponDamage = 30;
    kerang.knockbackForce = 500;
    // Makes the ability ready from its start, without first waiting out a cooldown. It has to be
    // set before the frame in which the ability starts, and the first Attack below depends on it.
    kerang.CanAttackDirectly = true;

    TestUnit& target = Unit("Target", Teams::Team2, {2, 1, 1});
    caller.stats->currentTarget = target.stats;
    // Standing where the torrent will be, clear of each other and of the target's way: an
    // enemy with two bodies, a weak enemy the burst kills, a friend of the caller and an
    // enemy corpse.
    TestUnit& twoBodies = Unit("TwoBodies", Teams::Team2, {1, 1, 1});
    // The arm is 0.8 above the hip, so the two spheres of radius 0.3 stay apart. Both bodies are
    // in reach of the burst, which lets the test tell one wound per unit from one per body.
    Part(*twoBodies.root, "Arm", {1, 1.8f, 1}, true);
    TestUnit& weak = Unit("Weak", Teams::Team2, {1.2f, 1, 0}, 20);
    TestUnit& friendly = Unit("Friend", Teams::Team1, {1.2f, 1, 2});
    TestUnit& corpse = Unit("Corpse", Teams::Team2, {2, 1, 2.2f});
    // Marked dead by hand with its health left at 100, so a wound given to a corpse would show in
    // the number.
    corpse.stats->isDead = true;

    Frames(1);  // the ability's start
    kerang.Attack();
    Frames(1);
    auto torrents = world_->FindObjectsOfType<game::WaterTorrent>();
    ASSERT_EQ(torrents.size(), 1u);
    Ref<game::WaterTorrent> torrent = torrents.front();
    // The torrent lies on the ground below the hip: the target's hip is at height 1, the torrent
    // at 0.
    EXPECT_LT(Vec3::Distance(torrent->transform().position(), {2, 0, 1}), 1e-4f);
    EXPECT_EQ(torrent->damage, 30);
    EXPECT_EQ(torrent->radius, 3);
    EXPECT_EQ(torrent->knockback, 500);
    EXPECT_EQ(torrent->currTeam, "Team1");

    // The target walks out of reach; the torrent stays.
    target.hip->setVelocity({6, 0, 0});
    // Together with the next wait this brackets the two-second fuse: at about 1.87 seconds only
    // the small warning effect shows, and at about 2.07 the burst has happened.
    Seconds(1.85f);
    EXPECT_FLOAT_EQ(twoBodies.stats->health, 100);
    EXPECT_TRUE(torrent->smallParticle->activeSelf());
    EXPECT_FALSE(torrent->particles.front()->activeSelf());
    Seconds(0.2f);
    ASSERT_TRUE(torrent);
    EXPECT_LT(Vec3::Distance(torrent->transform().position(), {2, 0, 1}), 1e-4f);
    EXPECT_FALSE(torrent->smallParticle->activeSelf());
    for (const Ref<Entity>& water : torrent->particles) EXPECT_TRUE(water->activeSelf());

    EXPECT_FLOAT_EQ(target.stats->health, 100);
    EXPECT_FLOAT_EQ(twoBodies.stats->health, 70);  // once, for both of its bodies
    EXPECT_TRUE(weak.stats->isDead);
    EXPECT_FLOAT_EQ(friendly.stats->health, 100);
    EXPECT_FLOAT_EQ(corpse.stats->health, 100);
    // Every body in reach flies up: the friend's, the corpse's, the one just killed.
    Frames(2);
    for (Rigidbody* body :
         {twoBodies.hip, twoBodies.root->FindChild("Arm")->GetComponent<Rigidbody>(), weak.hip,
          friendly.hip, corpse.hip}) {
        SCOPED_TRACE(body->entity().root()->name + "/" + body->entity().name);
        EXPECT_GT(body->velocity().y, 1);
    }
    // The target left the area in time, so it got neither the wound nor the push.
    EXPECT_NEAR(target.hip->velocity().y, 0, 1e-4f);

    // One burst only, and the torrent is gone 1.75 seconds after it.
    Seconds(1.5f);
    EXPECT_TRUE(torrent);
    EXPECT_FLOAT_EQ(twoBodies.stats->health, 70);
    // The burst came at about 2 seconds. The check before this wait falls about 1.6 seconds after
    // it and the one below about 1.9, on either side of 1.75.
    Seconds(0.3f);
    EXPECT_FALSE(torrent);
}

TEST_F(Abilities, TheTorrentCallersBubblesStartAgainAfterEachUse) {
    TestUnit& caller = Unit("Caller", Teams::Team1, {0, 1, 0});
    TestUnit& target = Unit("Target", Teams::Team2, {5, 1, 0});
    caller.stats->currentTarget = target.stats;
    auto& kerang = Ability<game::Kerang>(caller);
    kerang.wt = Effect("effects/WaterTorrent");
    Entity* effect = world_->CreateEntity("Bubbles", &caller.root->transform());
    // The entity stays inactive while the particle system is set up, so playOnAwake is already
    // false when it wakes. Otherwise the bubbles could be running before the ability starts them,
    // and the assertion below guards that.
    effect->SetActive(false);
    auto* bubbles = effect->AddComponent<ParticleSystem>();
    bubbles->playOnAwake = false;
    bubbles->burstCount = 3;
    // The particles outlive the whole test, so the count only grows, and each start of the bubbles
    // shows as exactly three more.
    bubbles->lifetime = 60;
    effect->SetActive(true);
    kerang.bubbleParticle = bubbles;
    kerang.CooldownDuration = 1;
    ASSERT_FALSE(bubbles->isPlaying());
    const std::size_t before = bubbles->particles().size();
    Frames(1);  // not charged: the bubbles start at once
    EXPECT_TRUE(bubbles->isPlaying());
    EXPECT_EQ(bubbles->particles().size(), before + 3);
    // Show gives a field's value as text, so the comparison is with a string and not with a bool.
    EXPECT_EQ(Show(kerang, "IsBubblePlaying"), "true");
    Seconds(1.1f);
    ASSERT_TRUE(kerang.CanSwing);
    EXPECT_EQ(bubbles->particles().size(), before + 3);  // once per recharge
    kerang.Attack();
    // The attack itself only clears the flag. The next frame sees a recharging ability without
    // bubbles and starts them, which brings the count to six above the beginning.
    EXPECT_EQ(Show(kerang, "IsBubblePlaying"), "false");
    Frames(1);
    EXPECT_EQ(Show(kerang, "IsBubblePlaying"), "true");
    EXPECT_EQ(bubbles->particles().size(), before + 6);
}

// ---- cat and dog bombs ----------------------------------------------------------------------

TEST_F(Abilities, PetBombsAreCatsAndDogsThatChaseTheTargetsHip) {
    TestUnit& thrower = Unit("Thrower", Teams::Team2, {0, 1, 0});
    TestUnit& target = Unit("Target", Teams::Team1, {30, 1, 0});
    thrower.stats->currentTarget = target.stats;
    Entity* aim = world_->CreateEntity("Aim", &thrower.root->transform());
    aim->transform().setPosition({0.5f, 1.4f, 0});
    auto& miaw = Ability<game::MiawAug>(thrower);
    miaw.cat = Effect("effects/CatBomb");
    miaw.dog = Effect("effects/DogBomb");
    miaw.targetHit = aim;
    // Each setting has a value of its own, so a field copied to the wrong place on the bomb would
    // be noticed.
    miaw.bombSpeed = 4;
    miaw.radius = 2.5f;
    // The fuse is far longer than the test, so no bomb goes off by itself while it is being
    // examined.
    miaw.durationExplode = 60;
    miaw.weaponDamage = 33;
    miaw.knockbackForce = 444;
    Frames(1);
    // One at a time: bombs of any side set each other off.
    std::set<std::string> kinds;
    // The kind is drawn anew for each throw. If both are equally likely, forty throws of one kind
    // happen about twice in a million million runs.
    for (int i = 0; i < 40; ++i) {
        miaw.CanSwing = true;
        miaw.Attack();
        auto bombs = world_->FindObjectsOfType<game::Explosion>();
        ASSERT_EQ(bombs.size(), 1u);
        game::Explosion* bomb = bombs.front();
        kinds.insert(bomb->entity().name);
        EXPECT_LT(Vec3::Distance(bomb->transform().position(), {0.5f, 1.4f, 0}), 1e-4f);
        EXPECT_EQ(bomb->target.get(), &target.hip->entity());
        EXPECT_EQ(bomb->speed, 4);
        EXPECT_EQ(bomb->radius, 2.5f);
        EXPECT_EQ(bomb->durationExplode, 60);
        EXPECT_EQ(bomb->damage, 33);
        EXPECT_EQ(bomb->knockbackForce, 444);
        EXPECT_EQ(bomb->currTeam, "Team2");
        EXPECT_TRUE(bomb->isHoming);
        // The frame after Destroy lets the removal take effect. Without it the next pass could
        // find two bombs and fail its size check.
        Destroy(&bomb->entity());
        Frames(1);
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"CatBomb", "DogBomb"}));
    // A second later a bomb has flown four units towards the hip.
    miaw.CanSwing = true;
    miaw.Attack();
    Ref<game::Explosion> first = world_->FindObjectOfType<game::Explosion>();
    Seconds(1);
    ASSERT_TRUE(first);
    EXPECT_NEAR(Vec3::Distance(first->transform().position(), {0.5f, 1.4f, 0}), 4, 0.05f);
    // The hip is nearly straight ahead along x, so four units of flight from 0.5 end near 4.5. The
    // distance alone would also accept a bomb flying the wrong way.
    EXPECT_GT(first->transform().position().x, 4);
}

// ---- twin blades ----------------------------------------------------------------------------

class TwinBlades : public Abilities {
protected:
    void SetUp() override {
        Abilities::SetUp();
        twin_ = &Unit("Twin", Teams::Team1, {0, 1, 0});
        master_ = &Ability<game::VekoScript>(*twin_, "BladeR");
        partner_ = &Ability<game::VekoScript>(*twin_, "BladeL");
        // Ability left the partner as the unit's weapon, since it was made last. The unit must
        // attack through the leader, which brings in the partner.
        twin_->stats->weaponScript = master_;
        partner_->stats = nullptr;  // it gets the record from the leader only
        master_->IsMaster = true;
        master_->otherVekoScript = partner_;
        master_->CooldownDuration = 2;
        partner_->CooldownDuration = 3;
        master_->weaponDamage = 20;
        partner_->weaponDamage = 15;
    }
    TestUnit* twin_ = nullptr;
    game::VekoScript* master_ = nullptr;
    game::VekoScript* partner_ = nullptr;
};

TEST_F(TwinBlades, ThePartnerJoinsEverySecondAttackOfTheLeaderAndNeverSwingsAlone) {
    Frames(1);
    ASSERT_EQ(partner_->stats.get(), twin_->stats);  // handed over at the leader's start
    EXPECT_EQ(Show(*master_, "HasSendStats"), "true");

    // In range all the time: the unit calls Attack on its weapon every step.
    std::vector<int> masterSwings, partnerSwings;
    // Thirteen seconds at 60 frames each, counted from frame 2 because frame 1 was the start. That
    // leaves room for six leader swings, at about 2, 4, 6, 8, 10 and 12 seconds.
    for (int frame = 2; frame <= 60 * 13; ++frame) {
        // Readiness is read before Attack because the call spends it. Comparing before and after
        // is how the test sees a swing.
        const bool masterReady = master_->CanSwing;
        const bool partnerReady = partner_->CanSwing;
        master_->Attack();
        if (masterReady) masterSwings.push_back(frame);
        if (partnerReady && !partner_->CanSwing) partnerSwings.push_back(frame);
        // Ready, the partner waits for the leader's next swing.
        if (partnerReady && !masterReady) {
            EXPECT_TRUE(partner_->CanSwing) << frame;
        }
        Frames(1);
    }
    // Every two seconds, counted from the start and then from each swing.
    ASSERT_EQ(masterSwings.size(), 6u);
    for (std::size_t i = 0; i < masterSwings.size(); ++i)
        EXPECT_NEAR(masterSwings[i] - (i ? masterSwings[i - 1] : 1), 120, 2) << i;
    // The leader swings every 2 seconds and the partner needs 3. Ready at 3, it joins the swing at
    // 4; ready again at 7, it joins at 8; then ready at 11, it joins at 12. Those are the leader's
    // second, fourth and sixth swings.
    EXPECT_EQ(partnerSwings, (std::vector<int>{masterSwings[1], masterSwings[3], masterSwings[5]}));
}

TEST_F(TwinBlades, APartnerWithoutTheRecordStaysInert) {
    master_->IsMaster = false;  // nobody hands the record over
    master_->stats = nullptr;
    // Longer than either blade's cooldown, so a running timer would have made the partner ready.
    Seconds(4);
    EXPECT_FALSE(partner_->CanSwing);
    EXPECT_EQ(Show(*partner_, "_currentCooldown"), "0");
}

TEST_F(TwinBlades, ASwingHitsTheFirstEnemyLimbOnlyAndItsWindowIsHalfTheCooldown) {
    TestUnit& enemy = Unit("Enemy", Teams::Team2, {1, 1, 0});
    Collider& head = *Part(*enemy.root, "Head", {1, 1.6f, 0}, true)->GetComponent<Collider>();
    Collider& leg = *Part(*enemy.root, "Leg", {1, 0.5f, 0}, true)->GetComponent<Collider>();
    Collider& ownArm = *Part(*twin_->root, "Arm", {0, 1.4f, 0}, true)->GetComponent<Collider>();
    Entity* ground = world_->CreateEntity("Ground");
    Collider& floor = *ground->AddComponent<BoxCollider>();
    Frames(1);

    struct Case {
        const char* name;
        std::vector<Collider*> touches;
        float enemyHealth;
    };
    // An enemy limb takes the hit and ends the swing, so two limbs cost 20 and not 40. The unit's
    // own arm is passed over and the swing stays open for the leg. The ground ends the swing with
    // no wound, so the head touched after it is unharmed.
    const Case cases[] = {
        {"two enemy limbs", {&head, &leg}, 80},
        {"own arm first", {&ownArm, &leg}, 80},
        {"ground first", {&floor, &head}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enemy.stats->health = 100;
        master_->CanSwing = true;
        master_->Attack();
        // The contacts are handed over by hand, which fixes their order; the physics would give no
        // such promise.
        for (Collider* touched : c.touches) master_->OnTriggerEnter(*touched);
        EXPECT_FLOAT_EQ(enemy.stats->health, c.enemyHealth);
        EXPECT_EQ(Show(*master_, "IsSwinging"), "false");
    }

    // Touching nothing, the partner's window (cooldown 3) stays open 1.5 seconds.
    partner_->CanSwing = true;
    master_->CanSwing = true;
    // The partner is never told to attack directly: its window opens through the leader's swing,
    // so both blades had to be ready.
    master_->Attack();
    Seconds(1.45f);
    EXPECT_EQ(Show(*partner_, "IsSwinging"), "true");
    Seconds(0.1f);
    EXPECT_EQ(Show(*partner_, "IsSwinging"), "false");
    enemy.stats->health = 100;
    // The window closed half a second's tenth before this touch, so it must do nothing.
    partner_->OnTriggerEnter(head);
    EXPECT_FLOAT_EQ(enemy.stats->health, 100);
}

// ---- letters ----------------------------------------------------------------------------------

class Letters : public Abilities {
protected:
    game::Mailman& Carrier(TestUnit& u) {
        auto* m = u.root->AddComponent<game::Mailman>();
        m->movement = u.stats;
        m->mailEffect = Effect("effects/Letter");
        auto* sound = u.root->AddComponent<AudioSource>();
        sound->clip = AudioClipRef::Named("diamond2");
        // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(sound->clip);
        return *m;
    }
};

TEST_F(Letters, DelaysAreWholeSecondsFromSixToEleven) {
    TestUnit& carrier = Unit("Carrier", Teams::Team1, {0, 1, 0});
    // Each letter takes 10 health, so 300 of them take 3000. The huge health keeps the enemy
    // alive, and so a valid receiver, throughout.
    Unit("Enemy", Teams::Team2, {20, 1, 0}, 1e6f);
    game::Mailman& mail = Carrier(carrier);
    Frames(1);
    std::set<float> delays;
    for (int i = 0; i < 300; ++i) {
        // The delay is read before each drop because SpawnMail draws the next one. The first value
        // read is the one drawn at the start.
        delays.insert(Field<float>(mail, "mailCooldown"));
        mail.SpawnMail();
    }
    EXPECT_EQ(delays, (std::set<float>{6, 7, 8, 9, 10, 11}));
}

TEST_F(Letters, ALetterFallsOnALivingEnemyEachTimeItsDelayRunsOut) {
    TestUnit& carrier = Unit("Carrier", Teams::Team1, {0, 1, 0});
    TestUnit& dead = Unit("Dead", Teams::Team2, {10, 1, 0});
    dead.stats->isDead = true;
    // A thousand health survives the four drops, and the place is far from the carrier so that any
    // limit on range would show. The dead unit is nearer, which would tempt a search by distance
    // alone.
    TestUnit& enemy = Unit("Enemy", Teams::Team2, {40, 1, -20}, 1000);
    game::Mailman& mail = Carrier(carrier);
    Frames(1);

    // Every drop lands on the one living enemy, however far, after the delay drawn before it.
    float expectedDelay = Field<float>(mail, "mailCooldown");
    int framesSinceDrop = 0;
    int drops = 0;
    Ref<Entity> letter;
    while (drops < 4) {
        const float before = enemy.stats->health;
        Frames(1);
        ++framesSinceDrop;
        // Stops the loop if no letter comes: the longest delay is 11 seconds, so 12 seconds
        // without a drop is a failure and not bad luck.
        ASSERT_LT(framesSinceDrop, 12 * 60);
        if (enemy.stats->health == before) continue;
        ++drops;
        EXPECT_FLOAT_EQ(before - enemy.stats->health, 10);
        EXPECT_NEAR(framesSinceDrop / 60.0f, expectedDelay, 2.5f / 60);
        EXPECT_EQ(Field<float>(mail, "mailCurrentCooldown"), 0);
        // One child is enough to prove the earlier letter is gone, since letters last two seconds
        // and drops are at least six apart.
        ASSERT_EQ(enemy.hip->entity().children().size(), 1u);
        letter = enemy.hip->entity().children().front().get();
        AudioSource* sound = carrier.root->GetComponent<AudioSource>();
        EXPECT_EQ(sound->lastPlayed, sound->clip);
        // Cleared so that the next drop has to play the sound again to pass.
        sound->lastPlayed = {};
        EXPECT_NEAR(letter->transform().position().y, 3, 1e-4f);
        expectedDelay = Field<float>(mail, "mailCooldown");
        framesSinceDrop = 0;
    }
    EXPECT_FLOAT_EQ(dead.stats->health, 100);
    Seconds(2.1f);
    EXPECT_FALSE(letter);  // letters last two seconds
}

TEST_F(Letters, TheTimerStandsStillInStandbyAndAfterDeath) {
    TestUnit& carrier = Unit("Carrier", Teams::Team1, {0, 1, 0});
    Unit("Enemy", Teams::Team2, {20, 1, 0});
    game::Mailman& mail = Carrier(carrier);
    Frames(1);
    // The plus signs turn the lambdas into plain function pointers of one type, which the braced
    // list needs; two lambdas would have two different types.
    for (auto set :
         {+[](Movement& m) { m.isStandby = true; }, +[](Movement& m) { m.isDead = true; }}) {
        carrier.stats->isStandby = carrier.stats->isDead = false;
        const float at = Field<float>(mail, "mailCurrentCooldown");
        set(*carrier.stats);
        // Longer than the largest delay of 11 seconds, so a running timer would have dropped a
        // letter. The value must be unchanged, which also rules out a reset.
        Seconds(12);
        EXPECT_EQ(Field<float>(mail, "mailCurrentCooldown"), at);
    }
}

TEST_F(Letters, WithNoLivingEnemyADropTouchesNobodyAndTheNextOneWaitsAFreshDelay) {
    TestUnit& carrier = Unit("Carrier", Teams::Team1, {0, 1, 0});
    TestUnit& dead = Unit("Dead", Teams::Team2, {10, 1, 0}, 0);
    dead.stats->isDead = true;
    TestUnit& idle = Unit("Idle", Teams::Team1, {-10, 1, 0});  // a friend: never written to
    game::Mailman& mail = Carrier(carrier);
    Frames(1);
    // Shorter than the smallest delay of 6 seconds, so the timer has visibly run but no letter has
    // dropped by itself before the call below.
    Seconds(3);
    ASSERT_GT(Field<float>(mail, "mailCurrentCooldown"), 2.9f);
    mail.SpawnMail();
    EXPECT_EQ(Field<float>(mail, "mailCurrentCooldown"), 0);
    const float delay = Field<float>(mail, "mailCooldown");
    EXPECT_GE(delay, 6);
    EXPECT_LE(delay, 11);
    EXPECT_FLOAT_EQ(dead.stats->health, 0);
    EXPECT_FLOAT_EQ(idle.stats->health, 100);
    EXPECT_TRUE(dead.hip->entity().children().empty());
    // With nobody to receive it, the drop is silent too, yet it still resets the timer and draws a
    // delay.
    EXPECT_FALSE(carrier.root->GetComponent<AudioSource>()->lastPlayed);
    EXPECT_EQ(battle_->counterTeam2, 0);
}

// ---- rage ---------------------------------------------------------------------------------------

class Rage : public Abilities {
protected:
    void SetUp() override {
        Abilities::SetUp();
        teacher_ = &Unit("Teacher", Teams::Team1, {0, 1, 0});
        teacher_->stats->moveSpeed = 100;
        ruler_ = &Ability<game::Weapon>(*teacher_, "Ruler");
        ruler_->CooldownDuration = 2;
        ruler_->weaponDamage = 20;
        ruler_->knockbackForce = 400;
        // The aura is created active and nothing here switches it off. The frame at the end of
        // SetUp lets the teacher start and do that.
        aura_ = world_->CreateEntity("Aura", &teacher_->root->transform());
        rage_ = teacher_->root->AddComponent<game::Teacher>();
        rage_->wp = ruler_;
        rage_->movement = teacher_->stats;
        rage_->auraEffect = aura_;
        Frames(1);
    }
    TestUnit* teacher_ = nullptr;
    game::Weapon* ruler_ = nullptr;
    Entity* aura_ = nullptr;
    game::Teacher* rage_ = nullptr;
};

TEST_F(Rage, StartsBelowThirtyFivePercentOfFullHealthAndOnlyOnce) {
    EXPECT_FALSE(aura_->activeSelf());  // out from the start
    // Exactly 35 of 100 is not yet below the limit; 34.9 is.
    teacher_->stats->health = 35;
    Frames(3);
    EXPECT_EQ(Show(*rage_, "isRage"), "false");
    EXPECT_FLOAT_EQ(ruler_->weaponDamage, 20);
    EXPECT_FALSE(aura_->activeSelf());

    teacher_->stats->health = 34.9f;
    Frames(1);
    EXPECT_EQ(Show(*rage_, "isRage"), "true");
    EXPECT_FLOAT_EQ(ruler_->CooldownDuration, 1.5f);
    EXPECT_FLOAT_EQ(ruler_->weaponDamage, 25);
    EXPECT_FLOAT_EQ(ruler_->knockbackForce, 600);
    EXPECT_FLOAT_EQ(teacher_->stats->moveSpeed, 110);
    EXPECT_TRUE(ruler_->CanSwing);  // swings at once, 4 frames into a 1.5-second cooldown
    EXPECT_TRUE(aura_->activeSelf());

    // Health falls further while the rage is on. The bonuses must not be added a second time, so
    // damage stays at 25 and speed at 110.
    teacher_->stats->health = 5;
    Frames(3);
    EXPECT_FLOAT_EQ(ruler_->weaponDamage, 25);
    EXPECT_FLOAT_EQ(teacher_->stats->moveSpeed, 110);
}

TEST_F(Rage, DeathPutsTheAuraOutAndStopsTheTeacher) {
    for (bool raging : {false, true}) {
        SCOPED_TRACE(raging);
        // Rebuilds the whole scene so that the second case does not inherit a dead teacher. The
        // scene GoogleTest made is dropped on the first pass, and the last one built is left for
        // its own TearDown.
        TearDown();
        SetUp();
        if (raging) {
            teacher_->stats->health = 10;
            Frames(1);
            ASSERT_TRUE(aura_->activeSelf());
        }
        teacher_->stats->isDead = true;
        Frames(1);
        EXPECT_FALSE(aura_->activeSelf());
        EXPECT_FALSE(rage_->enabled());
        // Brought back to life by hand, it stays calm and dark.
        teacher_->stats->isDead = false;
        // This is well below the rage limit, so the teacher would flare up if it were still
        // updating. It does not, because it disabled itself at death and reviving the unit does
        // not enable it again.
        teacher_->stats->health = 1;
        Frames(2);
        EXPECT_FALSE(aura_->activeSelf());
    }
}

TEST_F(Rage, StandbyHoldsTheRageBack) {
    teacher_->stats->isStandby = true;
    teacher_->stats->health = 1;
    Frames(3);
    EXPECT_EQ(Show(*rage_, "isRage"), "false");
    // Standby delays the rage and does not cancel it: the health is still low, so the first frame
    // out of standby sets it off.
    teacher_->stats->isStandby = false;
    Frames(1);
    EXPECT_EQ(Show(*rage_, "isRage"), "true");
}

// ---- turning --------------------------------------------------------------------------------

TEST_F(Abilities, RotateTurnsAHundredDegreesASecondAndKeepsItsTilt) {
    Entity* spinner = world_->CreateEntity("Spinner");
    spinner->transform().setRotation(Quat::Euler(30, 0, 0));
    spinner->AddComponent<game::Rotate>();
    Seconds(0.5f);
    // The expected rotation changes in yaw alone, 50 degrees after half a second, while the pitch
    // of 30 stays.
    EXPECT_LT(Quat::Angle(spinner->transform().rotation(), Quat::Euler(30, 50, 0)), 0.5f);
    Seconds(0.5f);
    EXPECT_LT(Quat::Angle(spinner->transform().rotation(), Quat::Euler(30, 100, 0)), 0.5f);
    Vec3 up = spinner->transform().rotation() * Vec3::up();
    // The angle between the spinner's up axis and the vertical is its tilt. The clamp keeps
    // rounding from handing acos a value just outside its range, which would give NaN.
    EXPECT_NEAR(std::acos(std::clamp(up.y, -1.0f, 1.0f)) * kRad2Deg, 30, 0.01f);
}

// ---- the game's unit templates ------------------------------------------------------------------

TEST_F(Abilities, TheGamesTwinSwordsmanHandsItsRecordToThePartnerBlade) {
    const Template* t = world_->content()->FindTemplate("units/TwinSwordsman");
    ASSERT_TRUE(t);
    Entity* twin = world_->Instantiate(*t, {0, 0, 0}, Quat::identity());
    // The leader passes the record on when it starts, so the partner's stats are checked after the
    // first frame.
    Frames(1);
    auto* master = twin->FindChild("BladeR")->GetComponent<game::VekoScript>();
    auto* partner = twin->FindChild("BladeL")->GetComponent<game::VekoScript>();
    Movement* unit = twin->GetComponent<Movement>();
    EXPECT_EQ(unit->weaponScript.get(), master);
    EXPECT_EQ(master->stats.get(), unit);
    EXPECT_EQ(partner->stats.get(), unit);
}

TEST_F(Abilities, TheGamesAbilityUnitsAreWiredToTheirEffects) {
    struct Case {
        const char* unit;
        Target rule;
    };
    float x = 0;
    // The first entry names its type so that the compiler can deduce the element type of the list;
    // the others then convert to it.
    for (Case c : {Case{"units/TorrentCaller", Target::Closest},
                   {"units/PetThrower", Target::Closest},
                   {"units/MushroomMage", Target::Closest},
                   {"units/Raccoon", Target::All},
                   {"units/MailCarrier", Target::Closest},
                   {"units/Teacher", Target::Closest}}) {
        SCOPED_TRACE(c.unit);
        const Template* t = world_->content()->FindTemplate(c.unit);
        ASSERT_TRUE(t);
        // x grows before each use, so the units stand at 3, 6, 9 and so on, clear of each other.
        Entity* e = world_->Instantiate(*t, {x += 3, 0, 0}, Quat::identity());
        Frames(1);
        Movement* unit = e->GetComponent<Movement>();
        EXPECT_EQ(unit->GetTarget, c.rule);
        ASSERT_TRUE(unit->weaponScript);
        EXPECT_EQ(unit->weaponScript->stats.get(), unit);
        // Units made from templates wait in standby, unlike those from the Unit helper, which
        // switches it off.
        EXPECT_TRUE(unit->isStandby);
    }
}

// Needs no battle, since the error comes from loading the unit. Each message names the file first
// and then the path of the faulty field inside it, so a content author can find the place.
TEST(AbilityContent, WiringThatCannotWorkIsRefusedWithTheFileAndThePath) {
    struct Case {
        const char* unit;
        const char* message;
    };
    const Case cases[] = {
        // A leader that leads itself or another leader would swing back and forth for ever.
        {"units/BladeLeadsItself",
         "units/BladeLeadsItself.json: /components/0/otherVekoScript: the leading blade cannot "
         "be its own partner"},
        {"units/TwoLeadingBlades",
         "units/TwoLeadingBlades.json: /children/0/components/0/otherVekoScript: the partner of "
         "a leading blade must not lead too"},
        {"units/LeaderWithoutPartner",
         "units/LeaderWithoutPartner.json: /components/0/otherVekoScript: the leading blade "
         "needs its partner"},
        {"units/TorrentOfLetters",
         "units/TorrentOfLetters.json: /components/0/wt: effects/Letter has no WaterTorrent"},
        {"units/CatWithoutBomb",
         "units/CatWithoutBomb.json: /components/0/cat: effects/Mushroom has no Explosion"},
        {"units/LettersWithoutUnit",
         "units/LettersWithoutUnit.json: /components/0/movement: the mail carrier needs its unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const std::string error = support::LoadError(support::TestContent("abilities"), c.unit);
        // Looks for the message anywhere in the error, so text around it is allowed. An empty
        // error, from a unit that loaded, fails too.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
