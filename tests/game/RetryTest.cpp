// The result panel's retry on the test battle scene (tests/content/battle): which decided
// rounds offer it, and what it puts back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "tests/support/Battle.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::BattleSystem;
using game::Movement;
using game::Teams;
using support::kFrame;
using support::Show;

namespace {

const engine::ContentFolders kContent = support::TestContent("battle");

enum class Fallen { Blue, Red };

// What a retried unit must match: the roster unit, its side and where the tap put it.
struct Seen {
    std::string name;
    Teams team;
    Vec3 at;
    bool operator==(const Seen& o) const {
        return name == o.name && team == o.team && (at - o.at).magnitude() < 1e-5f;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.name << (s.team == Teams::Team1 ? " blue " : " red ") << s.at.x << ',' << s.at.y
              << ',' << s.at.z;
}

std::vector<Seen> Army(const std::vector<Ref<Movement>>& team) {
    std::vector<Seen> seen;
    for (const Ref<Movement>& m : team)
        if (m) seen.push_back({m->entity().name, m->currTeam, m->transform().position()});
    return seen;
}

class Retry : public ::testing::Test {
protected:
    void TearDown() override { world_.reset(); }
    BattleSystem& Open(const support::BattleMode& mode) {
        world_.reset();  // one world at a time
        world_ = std::make_unique<World>(WorldOptions{kContent, 3});
        BattleSystem* b = support::EnterBattle(*world_, 1, mode);
        EXPECT_TRUE(b);
        world_->RunFrame(kFrame);
        support::Frames(*world_, 60);  // the camera's flight home
        return *b;
    }
    Ref<Movement> Place(BattleSystem& b, int index, Vec3 point) {
        return support::Place(*world_, b, index, point);
    }
    static void Fall(const std::vector<Ref<Movement>>& team) {
        const std::vector<Ref<Movement>> copy = team;
        for (const Ref<Movement>& m : copy) {
            if (!m) continue;
            m->health = 0;
            m->CheckDeath();
        }
    }
    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
};

}  // namespace

TEST_F(Retry, OnlyALostCampaignRoundAndEverySandboxRoundPutTheArmyBack) {
    struct Case {
        const char* what;
        support::BattleMode mode;
        Fallen fallen;
        bool offered;
    };
    const Case cases[] = {
        {"campaign lost", {.level = 0}, Fallen::Blue, true},
        {"campaign won", {.level = 0}, Fallen::Red, false},
        {"sandbox, red wins", {.sandbox = true}, Fallen::Blue, true},
        {"sandbox, blue wins", {.sandbox = true}, Fallen::Red, true},
        // Endless keeps its own flow: the continue offer, the run's result and its retry.
        {"endless lost", {.endless = true}, Fallen::Blue, false},
        {"endless won", {.endless = true}, Fallen::Red, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BattleSystem& b = Open(c.mode);
        const std::string roundMoney = Show(b, "roundMoney");
        // An army cleared away before the start went into no battle.
        ASSERT_TRUE(Place(b, 0, {5, 0, -7}));
        b.ClearAllUnits();
        ASSERT_TRUE(Place(b, 1, {-3, 0, -8}));
        ASSERT_TRUE(Place(b, 0, {2, 0, -9}));
        if (c.mode.sandbox) {
            ASSERT_TRUE(Place(b, 0, {3, 0, 8}));
            ASSERT_TRUE(Place(b, 1, {-4, 0, 9}));
        }
        const std::vector<Seen> blue = Army(b.Team1Stats), red = Army(b.Team2Stats);
        const std::string money = Show(b, "currMoney");
        ASSERT_EQ(blue.size(), 2u);

        // Before the round is decided there is nothing to retry.
        support::StartBattle(b);
        b.RetryWithArmy();
        EXPECT_FALSE(b.isPlacing);
        support::Frames(*world_, 30);  // the units walk away from where they were placed
        Fall(c.fallen == Fallen::Blue ? b.Team1Stats : b.Team2Stats);
        ASSERT_TRUE(b.IsRoundFinished);
        EXPECT_EQ(b.RetryOffered(), c.offered);

        const std::size_t blueInBattle = b.Team1Stats.size();
        b.RetryWithArmy();
        support::Frames(*world_, 1);
        if (!c.offered) {
            EXPECT_TRUE(b.IsRoundFinished);
            EXPECT_EQ(b.Team1Stats.size(), blueInBattle);
            continue;
        }
        EXPECT_TRUE(b.isPlacing);
        EXPECT_FALSE(b.IsRoundFinished);
        EXPECT_EQ(Army(b.Team1Stats), blue);
        if (c.mode.sandbox) {
            EXPECT_EQ(Army(b.Team2Stats), red);
        }
        EXPECT_EQ(Show(b, "currMoney"), money);
        EXPECT_EQ(Show(b, "roundMoney"), roundMoney);
        for (const Ref<Movement>& m : b.Team1Stats) EXPECT_TRUE(m->isStandby);
        // Placed as by taps: clearing returns the round's budget, or empties both sides.
        b.ClearAllUnits();
        EXPECT_TRUE(b.Team1Stats.empty());
        if (c.mode.sandbox) {
            EXPECT_TRUE(b.Team2Stats.empty());
        } else {
            EXPECT_EQ(Show(b, "currMoney"), roundMoney);
        }
    }
}

TEST_F(Retry, ARetriedArmyStartsAndIsRememberedAgain) {
    BattleSystem& b = Open({.level = 0});
    ASSERT_TRUE(Place(b, 0, {-2, 0, -8}));
    const std::vector<Seen> blue = Army(b.Team1Stats);
    support::StartBattle(b);
    Fall(b.Team1Stats);
    b.RetryWithArmy();
    support::Frames(*world_, 1);
    ASSERT_TRUE(b.isPlacing);
    support::StartBattle(b);
    EXPECT_EQ(b.Team1Stats.front()->currTeam, Teams::Team1);
    EXPECT_FALSE(b.Team1Stats.front()->isStandby);
    Fall(b.Team1Stats);
    ASSERT_TRUE(b.RetryOffered());
    b.RetryWithArmy();
    support::Frames(*world_, 1);
    EXPECT_EQ(Army(b.Team1Stats), blue);
}
