// What a hit and a death do: health, the push on the struck parts, the limp corpse that later
// blows leave alone, the death report that decides the round, and kills in one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/physics/Physics.h"
#include "tests/game/FightFixture.h"

// Rides on the fight content's audio manager, which the battle first asks for when it plays the
// round's closing sound: so it wakes inside the death report that decides the round and sees
// the dying unit as the controller sees it then.
class RoundEndWitness : public engine::Component {
    RAGTAG_COMPONENT(RoundEndWitness)
public:
    static inline engine::Ref<game::Movement> dying;
    static inline bool woke = false;
    static inline bool dyingWasDead = false;
    static inline int deadOfTeam2 = -1;
    static inline bool roundFinished = false;
    void Awake() override {
        game::BattleSystem* battle = game::BattleSystem::Find();
        if (!dying || !battle) return;
        woke = true;
        dyingWasDead = dying->isDead;
        deadOfTeam2 = battle->counterTeam2;
        roundFinished = battle->IsRoundFinished;
    }
};
RAGTAG_REGISTER(RoundEndWitness);
void RoundEndWitness::Reflect(engine::ComponentBuilder<RoundEndWitness>&) {}

namespace fight {
namespace {

// The witness needs a battle in which no sound comes before the round's closing one, but every
// tap and the start button play one. So here, and only here, the units join their armies and
// the round begins as the start button would do it, without the button and its click: the
// armies' lists, the team tags, each unit's set-up and the dead counts' targets.
class DeathReport : public Fight {
protected:
    void SetUp() override {
        RoundEndWitness::dying = nullptr;
        RoundEndWitness::woke = false;
        Fight::SetUp();
    }
    void TearDown() override {
        RoundEndWitness::dying = nullptr;
        Fight::TearDown();
    }
    Movement& Enlist(Teams team, Vec3 at, const std::function<void(Movement&)>& tune = {}) {
        const Template* t = Resources::Load("units/Dummy");
        if (!t) throw std::runtime_error("no units/Dummy");
        Movement& m = *world_->Instantiate(*t, at, Quat::identity())->GetComponent<Movement>();
        m.currTeam = team;
        if (tune) tune(m);
        (team == Teams::Team1 ? battle_->Team1Stats : battle_->Team2Stats).push_back(&m);
        return m;
    }
    void StartQuietly() {
        Frame();
        for (auto* team : {&battle_->Team1Stats, &battle_->Team2Stats}) {
            const Teams side = team == &battle_->Team1Stats ? Teams::Team1 : Teams::Team2;
            for (const Ref<Movement>& m : *team) {
                std::function<void(Entity&)> tag = [&](Entity& e) {
                    e.tag = game::TeamName(side);
                    for (const auto& child : e.children()) tag(*child);
                };
                tag(m->entity());
                m->currTeam = side;
                m->SetUp();
            }
        }
        Field<int>(*battle_, "maximumCounterTeam1") = static_cast<int>(battle_->Team1Stats.size());
        Field<int>(*battle_, "maximumCounterTeam2") = static_cast<int>(battle_->Team2Stats.size());
        Field<bool>(*battle_, "isPlacing") = false;
    }
};

TEST_F(Fight, AHitTakesHealthPushesTheStruckPartsAndKillsAtZero) {
    enum class Before { Fighting, Standby, Dead };
    struct Case {
        const char* name;
        float health;
        float damage;
        Before state;
        std::vector<const char*> struck;  // parts handed to the list form; empty: one-body form
        bool oneBody;
        float healthAfter;
        bool dies;
    };
    const Case cases[] = {
        {"exactly used up", 25, 25, Before::Fighting, {"Hip"}, true, 0, true},
        {"one point left", 26, 25, Before::Fighting, {"Hip"}, true, 1, false},
        {"list of two parts", 60, 25, Before::Fighting, {"Hip", "Hip/Leg"}, false, 35, false},
        {"empty list", 25, 25, Before::Fighting, {}, false, 0, true},
        {"no body given", 30, 25, Before::Fighting, {}, true, 5, false},
        {"standby goes below zero", 25, 40, Before::Standby, {"Hip"}, true, -15, false},
        {"already dead", 25, 25, Before::Dead, {"Hip"}, true, 25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Movement& attacker = Spawn(Teams::Team1, {0, 0, 0});
        Movement& victim =
            Spawn(Teams::Team2, {-4, 0, 0}, [&c](Movement& m) { m.health = c.health; });
        Start();
        Steps(1);
        if (c.state == Before::Standby) victim.isStandby = true;
        if (c.state == Before::Dead) {
            victim.Death();
            victim.health = c.health;
        }
        const int deadBefore = battle_->counterTeam2;
        // A drift of its own, to tell a push from none.
        const Vec3 drift{0, 0.3f, 0};
        for (Rigidbody* body : victim.entity().GetComponentsInChildren<Rigidbody>())
            body->setVelocity(drift);

        Weapon& weapon = WeaponOf(attacker);
        weapon.weaponDamage = c.damage;
        weapon.knockbackForce = 50;
        std::vector<Rigidbody*> bodies;
        for (const char* part : c.struck)
            bodies.push_back(Part(victim, part).GetComponent<Rigidbody>());
        if (c.oneBody)
            victim.TakeDamage(weapon, weapon.transform().position(),
                              bodies.empty() ? nullptr : bodies[0]);
        else
            victim.TakeDamage(weapon, weapon.transform().position(), bodies);

        EXPECT_FLOAT_EQ(victim.health, c.healthAfter);
        EXPECT_EQ(victim.isDead, c.dies);
        EXPECT_EQ(battle_->counterTeam2 - deadBefore, c.dies && c.state != Before::Dead ? 1 : 0);
        // A dead unit's own fall-off: its velocity a fifth, once.
        const Vec3 rest = c.dies && c.state != Before::Dead ? drift * 0.2f : drift;
        Steps(1);
        for (Rigidbody* body : victim.entity().GetComponentsInChildren<Rigidbody>()) {
            if (&body->entity() == &WeaponOf(victim).entity()) continue;
            const bool struck = c.state != Before::Dead &&
                                std::find(bodies.begin(), bodies.end(), body) != bodies.end();
            Vec3 change = body->velocity() - rest;
            SCOPED_TRACE(body->entity().name);
            if (!struck) {
                // A leg shares its hip's push through the joint; with nothing pushed, all rest.
                if (bodies.empty() || c.state == Before::Dead) {
                    EXPECT_LT(change.magnitude(), 1e-4f);
                }
                continue;
            }
            Vec3 away =
                Flat(body->transform().position() - weapon.transform().position()).normalized();
            EXPECT_GT(Vec3::Dot(change, away), 1e-3f);
        }
        if (c.state == Before::Standby) {
            victim.SetUp();  // the next battle start
            EXPECT_FLOAT_EQ(victim.health, c.health);
            EXPECT_FALSE(victim.isDead);
        }
    }
}

// A real roster unit: every body of its ragdoll goes limp.
TEST_F(Fight, ADyingRagdollGoesLimp) {
    Spawn(Teams::Team1, {0, 0, -6}, {}, "units/Brawler");
    Movement& red = Spawn(Teams::Team2, {0, 0, 6}, {}, "units/Brawler");
    Start();
    Steps(2);
    std::vector<Rigidbody*> limbs = red.hip->entity().GetComponentsInChildren<Rigidbody>();
    ASSERT_EQ(limbs.size(), 11u);
    std::vector<Vec3> before;
    for (std::size_t i = 0; i < limbs.size(); ++i) {
        limbs[i]->setVelocity({float(i) - 5, 2, 0.5f * float(i)});
        before.push_back(limbs[i]->velocity());
    }
    Rigidbody* fist = WeaponOf(red).entity().GetComponent<Rigidbody>();
    const float fistMass = fist->mass;
    const JointDrive x = red.hipJoint->xDrive(), yz = red.hipJoint->yzDrive();
    ASSERT_GT(x.positionSpring, 0);
    ASSERT_GT(yz.positionSpring, 0);
    ASSERT_FALSE(red.navObstacle->activeSelf());
    auto* cf = Field<Ref<ConstantForce>>(red, "cf").get();
    ASSERT_TRUE(cf && cf->enabled());

    Kill(red);
    EXPECT_TRUE(red.isDead);
    EXPECT_EQ(battle_->counterTeam2, 1);
    EXPECT_TRUE(red.navObstacle->activeSelf());
    EXPECT_EQ(red.hipJoint->xDrive().positionSpring, 0);
    EXPECT_EQ(red.hipJoint->xDrive().positionDamper, x.positionDamper);
    EXPECT_EQ(red.hipJoint->xDrive().maximumForce, x.maximumForce);
    EXPECT_EQ(red.hipJoint->yzDrive().positionSpring, 0);
    EXPECT_EQ(red.hipJoint->yzDrive().positionDamper, yz.positionDamper);
    EXPECT_EQ(red.hipJoint->yzDrive().maximumForce, yz.maximumForce);
    for (std::size_t i = 0; i < limbs.size(); ++i) {
        SCOPED_TRACE(limbs[i]->entity().name);
        EXPECT_FLOAT_EQ(limbs[i]->mass, 0.6f);
        EXPECT_LT(Vec3::Distance(limbs[i]->velocity(), before[i] * 0.2f), 1e-4f);
    }
    EXPECT_EQ(fist->mass, fistMass);  // the weapon hangs outside the hip's tree
    EXPECT_FALSE(cf->enabled());

    // Every later test finds it dead: no second count.
    red.CheckDeath();
    red.TakeDamage(WeaponOf(red), {}, red.hip.get());
    EXPECT_EQ(battle_->counterTeam2, 1);
    Steps(2);
    EXPECT_FALSE(red.targetAnimator->GetBool("Walk"));
}

TEST_F(DeathReport, TheDeathIsReportedBeforeTheUnitCountsAsDead) {
    Movement& blue = Enlist(Teams::Team1, {0, 0, 0});
    Movement& first = Enlist(Teams::Team2, {4, 0, 0});
    Movement& last = Enlist(Teams::Team2, {-4, 0, 0}, [](Movement& m) { m.health = 25; });
    StartQuietly();
    RoundEndWitness::dying = &last;
    Kill(first);
    EXPECT_FALSE(RoundEndWitness::woke);  // the round goes on: no closing sound yet
    last.TakeDamage(WeaponOf(blue), {}, last.hip.get());
    // The controller decided the round inside the report, while the unit still read as alive.
    ASSERT_TRUE(RoundEndWitness::woke);
    EXPECT_FALSE(RoundEndWitness::dyingWasDead);
    EXPECT_EQ(RoundEndWitness::deadOfTeam2, 2);
    EXPECT_TRUE(RoundEndWitness::roundFinished);
    EXPECT_TRUE(last.isDead);
}

// Four units kill each other in one physics step: two pairs that strike at once, each blow
// landing inside the other's hit.
TEST_F(Fight, MutualKillsInOneStepAreEachCountedOnce) {
    Movement* blue[2];
    Movement* red[2];
    for (int i = 0; i < 2; ++i) {
        auto tune = [](Movement& m) {
            m.health = 25;
            WeaponOf(m).CanAttackDirectly = true;
        };
        blue[i] = &Spawn(Teams::Team1, {-1.5f, 0, 6.0f * i}, tune);
        red[i] = &Spawn(Teams::Team2, {1.5f, 0, 6.0f * i}, tune);
    }
    Start();
    Steps(1);
    for (int i = 0; i < 2; ++i) {
        WeaponOf(*blue[i]).Attack();
        WeaponOf(*red[i]).Attack();
        PutHand(*blue[i], red[i]->hip->position());
        PutHand(*red[i], blue[i]->hip->position());
    }
    const int step = StepCounter::steps;
    Steps(1);
    ASSERT_EQ(StepCounter::steps, step + 1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(blue[i]->isDead) << i;
        EXPECT_TRUE(red[i]->isDead) << i;
        EXPECT_FLOAT_EQ(blue[i]->health, 0);
        EXPECT_FLOAT_EQ(red[i]->health, 0);
    }
    EXPECT_EQ(battle_->counterTeam1, 2);
    EXPECT_EQ(battle_->counterTeam2, 2);
    EXPECT_TRUE(battle_->IsRoundFinished);
    // More blows on the corpses change nothing (a dead unit's open swing still lands).
    for (int i = 0; i < 2; ++i) PutHand(*blue[i], red[i]->hip->position() + Vec3{0, 3, 0});
    Steps(1);
    for (int i = 0; i < 2; ++i) {
        WeaponOf(*blue[i]).CanSwing = true;
        WeaponOf(*blue[i]).Attack();
        PutHand(*blue[i], red[i]->hip->position() - Vec3{0.15f, 0, 0});
    }
    Steps(1);
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Swinging(WeaponOf(*blue[i]))) << "it touched";
    Steps(2);
    EXPECT_EQ(battle_->counterTeam2, 2);
    EXPECT_FLOAT_EQ(red[0]->health, 0);
}

}  // namespace
}  // namespace fight
