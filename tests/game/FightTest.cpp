// The fight itself: how units keep their targets, when they attack instead of walking, what a
// hit and a death do, the weapon's cooldown and hit window, the battlefield edge, and that
// none of it trips over units that die or vanish mid-fight. Most cases use the small unit of
// tests/content/fight (a floating hip, a leg, a plate without a body of its own and a loose
// hand that carries the weapon); the real roster units appear where the whole body matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "game/units/CollisionChecker.h"
#include "game/units/Movement.h"
#include "game/weapons/Weapon.h"

using namespace engine;
using game::BattleSystem;
using game::Movement;
using game::Target;
using game::Teams;
using game::Weapon;

// Counts fixed steps: FixedUpdate runs right before each physics step of a frame.
class StepCounter : public Component {
    RAGTAG_COMPONENT(StepCounter)
public:
    static inline int steps = 0;
    void FixedUpdate() override { ++steps; }
};
RAGTAG_REGISTER(StepCounter);
void StepCounter::Reflect(ComponentBuilder<StepCounter>&) {}

// Rides on the fight content's audio manager, which the battle first asks for when it plays the
// round's closing sound: so it wakes inside the death report that decides the round and sees
// the dying unit as the controller sees it then.
class RoundEndWitness : public Component {
    RAGTAG_COMPONENT(RoundEndWitness)
public:
    static inline Ref<Movement> dying;
    static inline bool woke = false;
    static inline bool dyingWasDead = false;
    static inline int deadOfTeam2 = -1;
    static inline bool roundFinished = false;
    void Awake() override {
        BattleSystem* battle = BattleSystem::Find();
        if (!dying || !battle) return;
        woke = true;
        dyingWasDead = dying->isDead;
        deadOfTeam2 = battle->counterTeam2;
        roundFinished = battle->IsRoundFinished;
    }
};
RAGTAG_REGISTER(RoundEndWitness);
void RoundEndWitness::Reflect(ComponentBuilder<RoundEndWitness>&) {}

// Notes every collider that the battlefield edge is told has left it.
class ExitRecorder : public Component {
    RAGTAG_COMPONENT(ExitRecorder)
public:
    std::vector<const Collider*> exits;
    void OnTriggerExit(Collider& other) override { exits.push_back(&other); }
};
RAGTAG_REGISTER(ExitRecorder);
void ExitRecorder::Reflect(ComponentBuilder<ExitRecorder>&) {}

namespace {

constexpr float kFrame = 1.0f / 60.0f;
const std::string kContent = std::string(RAGTAG_TEST_CONTENT_DIR) + "/fight:" + RAGTAG_CONTENT_DIR;

// A registered field, private ones included, as the tools reach it.
template <class T>
T& Field(Component& c, const char* name) {
    const FieldInfo* f = c.info() ? c.info()->FindField(name) : nullptr;
    if (!f) {
        ADD_FAILURE() << "no field " << name;
        static T none{};
        return none;
    }
    return *static_cast<T*>(f->address(&c));
}

bool Swinging(Weapon& w) {
    return Field<bool>(w, "IsSwinging");
}
float Cooldown(Weapon& w) {
    return Field<float>(w, "_currentCooldown");
}

Vec3 Flat(Vec3 v) {
    return {v.x, 0, v.z};
}

class Fight : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override {
        RoundEndWitness::dying = nullptr;
        world_.reset();
        Prefs::Install(nullptr);
    }

    // A fresh world with an empty sandbox battle in it; tables of cases open one per case.
    void Open() {
        RoundEndWitness::dying = nullptr;
        world_.reset();
        Prefs::Install(std::make_unique<PreferenceStore>());
        world_ = std::make_unique<World>(WorldOptions{kContent, 0});
        game::Database::Instance()->IsSandbox = true;
        Entity* e = world_->CreateEntity("Battle");
        battle_ = e->AddComponent<BattleSystem>();
        e->AddComponent<StepCounter>();
        RoundEndWitness::dying = nullptr;
        RoundEndWitness::woke = false;
        Frame();  // the controller's scene start
    }

    void Frame() { world_->RunFrame(kFrame); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    void Seconds(float s) { Frames(static_cast<int>(std::ceil(s / kFrame - 1e-3f))); }
    // Runs frames until n more physics steps have happened.
    void Steps(int n) {
        const int until = StepCounter::steps + n;
        while (StepCounter::steps < until) Frame();
    }

    // The battlefield's edge: a trigger volume 24 m square around the origin with its checker.
    Entity& Edge() {
        Entity* edge = world_->CreateEntity("Edge");
        edge->transform().setPosition({0, 5, 0});
        auto* volume = edge->AddComponent<BoxCollider>();
        volume->isTrigger = true;
        volume->size = {24, 12, 24};
        edge->AddComponent<game::CollisionChecker>();
        return *edge;
    }

    // A unit from a template, standing (its root) at `at`; `tune` runs before its start-up, as
    // a template's values would. It joins its team's list as placing would.
    Movement& Spawn(Teams team, Vec3 at, const std::function<void(Movement&)>& tune = {},
                    const char* unit = "units/Dummy", bool listed = true) {
        const Template* t = Resources::Load(unit);
        EXPECT_TRUE(t) << unit;
        Entity* e = world_->Instantiate(*t, at, Quat::identity());
        Movement& m = *e->GetComponent<Movement>();
        m.currTeam = team;
        if (tune) tune(m);
        if (listed)
            (team == Teams::Team1 ? battle_->Team1Stats : battle_->Team2Stats).push_back(&m);
        return m;
    }
    static Weapon& WeaponOf(Movement& m) { return *static_cast<Weapon*>(m.weaponScript.get()); }
    static Entity& Part(Movement& m, const char* path) {
        Entity* e = &m.entity();
        std::string rest = path;
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            e = e->FindChild(rest.substr(0, slash));
            if (!e) {
                ADD_FAILURE() << "no part " << path;
                return m.entity();
            }
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        }
        return *e;
    }
    // Places a unit so that its hip is at `hip`.
    static void PlaceHip(Movement& m, Vec3 hip) {
        m.transform().setPosition(hip - (m.hip->position() - m.transform().position()));
    }
    // Puts the loose hand (and its weapon's trigger) at a point, at rest.
    static void PutHand(Movement& m, Vec3 at) {
        Rigidbody* hand = WeaponOf(m).entity().GetComponent<Rigidbody>();
        hand->setPosition(at);
        hand->setVelocity(Vec3::zero());
    }
    static void Kill(Movement& m) {
        m.health = 0;
        m.CheckDeath();
    }

    // The player's start button: tags, set-up and the dead counts of a fresh battle.
    void Start() {
        Frame();  // every unit spawned so far has run its start-up
        battle_->StartGame();
        ASSERT_FALSE(battle_->isPlacing);
    }
    // The same battle start without the start button's click, so that no sound (and so no
    // audio manager) comes before the round's closing one.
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

    std::unique_ptr<World> world_;
    BattleSystem* battle_ = nullptr;
};

// ---- Targets ---------------------------------------------------------------------------------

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

// ---- Range -----------------------------------------------------------------------------------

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

// ---- Damage and death ------------------------------------------------------------------------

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

TEST_F(Fight, TheDeathIsReportedBeforeTheUnitCountsAsDead) {
    Movement& blue = Spawn(Teams::Team1, {0, 0, 0});
    Movement& first = Spawn(Teams::Team2, {4, 0, 0});
    Movement& last = Spawn(Teams::Team2, {-4, 0, 0}, [](Movement& m) { m.health = 25; });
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

// ---- Weapon ----------------------------------------------------------------------------------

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

// ---- The battlefield edge --------------------------------------------------------------------

TEST_F(Fight, TheBattlefieldEdgeSettlesWhateverLeavesIt) {
    enum class Subject { Fighting, Placed, Dead, Prop, Disabled };
    struct Case {
        const char* name;
        Subject subject;
        const char* unit;
        const char* leaving;  // the part that is moved out
        bool hidden;
        bool dead;
        int counted;
    };
    const Case cases[] = {
        {"a fighting unit's hand", Subject::Fighting, "units/Dummy", "Hand", true, true, 1},
        {"a fighting ragdoll's fist", Subject::Fighting, "units/Brawler", "Fist", true, true, 1},
        {"a placed unit's hand", Subject::Placed, "units/Dummy", "Hand", true, false, 0},
        {"a dead unit's hand and hip", Subject::Dead, "units/Dummy", "Hand", false, true, 1},
        {"a loose prop", Subject::Prop, nullptr, nullptr, true, false, 0},
        {"a unit's hip collider switched off inside", Subject::Disabled, "units/Dummy", nullptr,
         false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        auto* exits = Edge().AddComponent<ExitRecorder>();

        Movement& blue = Spawn(Teams::Team1, {-3, 0, 0}, {}, c.unit ? c.unit : "units/Dummy");
        Movement& red = Spawn(Teams::Team2, {3, 0, 0});
        Movement* subject = c.unit ? &blue : nullptr;
        if (c.subject == Subject::Placed)
            subject = &Spawn(Teams::Team1, {0, 0, 5}, {}, c.unit, /*listed=*/false);
        Entity* prop = nullptr;
        if (c.subject == Subject::Prop) {
            prop = world_->CreateEntity("Prop");
            prop->transform().setPosition({0, 1, -4});
            auto* body = prop->AddComponent<Rigidbody>();
            body->useGravity = false;
            prop->AddComponent<SphereCollider>()->radius = 0.2f;
        }
        Steps(2);  // everything inside, the pairs known
        exits->exits.clear();
        Start();
        red.isStandby = true;
        Steps(1);
        // The battle start switched the placing boxes off inside the volume: nobody left.
        auto* box = blue.entity().GetComponent<BoxCollider>();
        ASSERT_TRUE(box && !box->enabled());
        EXPECT_FALSE(blue.isDead);
        EXPECT_TRUE(blue.entity().activeSelf());
        ASSERT_EQ(battle_->counterTeam1, 0);

        if (c.subject == Subject::Dead) Kill(*subject);
        const float health = subject ? subject->health : 0;
        exits->exits.clear();
        if (c.subject == Subject::Disabled) {
            auto* hipBox = subject->hip->entity().GetComponent<BoxCollider>();
            hipBox->setEnabled(false);
            EXPECT_NE(std::find(exits->exits.begin(), exits->exits.end(), hipBox),
                      exits->exits.end());
        } else if (prop) {
            prop->GetComponent<Rigidbody>()->setPosition({0, 1, 40});
        } else {
            Rigidbody* part = Part(*subject, c.leaving).GetComponent<Rigidbody>();
            part->setPosition(part->position() + Vec3{0, 0, 40});
            if (c.subject == Subject::Dead) subject->hip->setPosition({0, 1, 40});
        }
        Steps(1);  // at once: in the step it crossed
        if (c.subject != Subject::Disabled) {
            EXPECT_FALSE(exits->exits.empty());
        }
        Entity& moved = prop ? *prop : subject->entity();
        EXPECT_EQ(!moved.activeSelf(), c.hidden);
        if (subject) {
            EXPECT_EQ(subject->isDead, c.dead);
            if (c.subject == Subject::Fighting || c.subject == Subject::Placed)
                EXPECT_EQ(subject->health, 0);
            else
                EXPECT_EQ(subject->health, health);
        }
        EXPECT_EQ(battle_->counterTeam1, c.counted);
        EXPECT_EQ(battle_->counterTeam2, 0);
        EXPECT_FALSE(red.isDead);
        // The rest of a hidden unit leaving with it changes nothing more.
        Steps(3);
        EXPECT_EQ(battle_->counterTeam1, c.counted);
    }
}

TEST_F(Fight, AUnitThatLeavesDuringPlanningTakesNoPartInTheBattle) {
    // Hidden by the edge while placed, it must not be counted at the start: a unit that can
    // never fight or die would keep its team's dead counter short of the end for ever.
    Open();
    Edge();
    Movement& blue = Spawn(Teams::Team1, {-3, 0, 0});
    Movement& stray = Spawn(Teams::Team1, {0, 0, 5});
    Spawn(Teams::Team2, {3, 0, 0});
    Steps(2);
    ASSERT_TRUE(stray.isStandby);
    Rigidbody* hand = Part(stray, "Hand").GetComponent<Rigidbody>();
    hand->setPosition(hand->position() + Vec3{0, 0, 40});
    Steps(1);
    EXPECT_FALSE(stray.entity().activeSelf());
    EXPECT_FALSE(stray.isDead);
    EXPECT_EQ(battle_->counterTeam1, 0);
    ASSERT_EQ(battle_->Team1Stats.size(), 1u);
    EXPECT_EQ(battle_->Team1Stats[0].get(), &blue);

    Start();
    Kill(blue);
    EXPECT_TRUE(battle_->IsRoundFinished) << "the last blue unit that fought is dead";
}

// ---- Robustness ------------------------------------------------------------------------------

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
