// The battlefield's edge: whatever leaves it is settled at once (a fighting unit dies, a unit in
// standby or a prop is hidden, a corpse stays as it is), and a unit that leaves during planning
// takes no part in the battle.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/units/CollisionChecker.h"
#include "tests/game/FightFixture.h"

// Notes every collider that the battlefield edge is told has left it.
class ExitRecorder : public engine::Component {
    RAGTAG_COMPONENT(ExitRecorder)
public:
    std::vector<const engine::Collider*> exits;
    void OnTriggerExit(engine::Collider& other) override { exits.push_back(&other); }
};
RAGTAG_REGISTER(ExitRecorder);
void ExitRecorder::Reflect(engine::ComponentBuilder<ExitRecorder>&) {}

namespace fight {
namespace {

class BattlefieldEdge : public Fight {
protected:
    // The battlefield's edge: a trigger volume 24 m square around the origin with its checker.
    // Made once the units are placed, since the taps' rays would meet it first.
    Entity& MakeEdge() {
        Entity* edge = world_->CreateEntity("Edge");
        edge->transform().setPosition({0, 5, 0});
        auto* volume = edge->AddComponent<BoxCollider>();
        volume->isTrigger = true;
        volume->size = {24, 12, 24};
        edge->AddComponent<game::CollisionChecker>();
        return *edge;
    }
    // A unit that neither army took in, still in standby as its template leaves it.
    Movement& Outsider(Vec3 at, const char* unit) {
        const Template* t = Resources::Load(unit);
        if (!t) throw std::runtime_error(std::string("no ") + unit);
        return *world_->Instantiate(*t, at, Quat::identity())->GetComponent<Movement>();
    }
};

TEST_F(BattlefieldEdge, TheBattlefieldEdgeSettlesWhateverLeavesIt) {
    enum class Subject { Fighting, Standby, Dead, Prop, Disabled };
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
        {"a standby unit's hand", Subject::Standby, "units/Dummy", "Hand", true, false, 0},
        {"a dead unit's hand and hip", Subject::Dead, "units/Dummy", "Hand", false, true, 1},
        {"a loose prop", Subject::Prop, nullptr, nullptr, true, false, 0},
        {"a unit's hip collider switched off inside", Subject::Disabled, "units/Dummy", nullptr,
         false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Movement& blue = Spawn(Teams::Team1, {-3, 0, 0}, {}, c.unit ? c.unit : "units/Dummy");
        Movement& red = Spawn(Teams::Team2, {3, 0, 0});
        auto* exits = MakeEdge().AddComponent<ExitRecorder>();
        Movement* subject = c.unit ? &blue : nullptr;
        if (c.subject == Subject::Standby) subject = &Outsider({0, 0, 5}, c.unit);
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
            if (c.subject == Subject::Fighting || c.subject == Subject::Standby)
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

TEST_F(BattlefieldEdge, AUnitThatLeavesDuringPlanningTakesNoPartInTheBattle) {
    // Hidden by the edge while placed, it must not be counted at the start: a unit that can
    // never fight or die would keep its team's dead counter short of the end for ever.
    Movement& blue = Spawn(Teams::Team1, {-3, 0, 0});
    Movement& stray = Spawn(Teams::Team1, {0, 0, 5});
    Spawn(Teams::Team2, {3, 0, 0});
    MakeEdge();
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

}  // namespace
}  // namespace fight
