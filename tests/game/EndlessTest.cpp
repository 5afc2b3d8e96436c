// Endless mode on the test battle scene: the money of each round, the drawn army and its grid.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "tests/support/Battle.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::BattleSystem;
using game::Database;
using game::Movement;

namespace {

using support::kFrame;
const engine::ContentFolders kContent = support::TestContent("battle");

using support::Number;
using support::Set;

class Endless : public ::testing::Test {
protected:
    void TearDown() override { world_.reset(); }
    // Endless mode from its first round, as the menu enters it.
    BattleSystem& Open() {
        world_ = std::make_unique<World>(WorldOptions{kContent, 7});
        BattleSystem* b = support::EnterBattle(*world_, 1, {.endless = true});
        world_->RunFrame(kFrame);
        return *b;
    }
    // The enemy budget a round drew from: what its army cost and what was left.
    static float Budget(const BattleSystem& b) {
        float spent = 0;
        for (const Ref<Movement>& m : b.Team2Stats) spent += m->price;
        return spent + Number(b, "spawnUnitMoney");
    }
    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
};

}  // namespace

TEST_F(Endless, EachRoundPaysItsMoneyAndDrawsFromItsBudget) {
    struct Case {
        int round;
        float leftOver;
        bool watched;  // the continue offer was made in this scene
        float money;
        float budget;
        const char* label;
    };
    const Case cases[] = {
        {0, 0, false, 700, 750, "Round 1"},        {10, 120, false, 3320, 3250, "Round 11"},
        {3, 0, true, 2450, 1500, "Round 4"},       {40, 0, false, 10700, 10750, "Round 41"},
        {57, 30, false, 10730, 10750, "Round 58"},
    };
    BattleSystem& b = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Set(b, "round", std::to_string(c.round));
        Set(b, "currMoney", std::to_string(c.leftOver));
        Set(b, "hasWatchedAd", c.watched ? "true" : "false");
        const OperationInfo* restart = b.info()->FindOperation("Restart");
        restart->call(b, {});
        world_->RunFrame(kFrame);
        EXPECT_FLOAT_EQ(Number(b, "currMoney"), c.money);
        EXPECT_FLOAT_EQ(Number(b, "roundMoney"), c.money);
        EXPECT_EQ(b.levelText->text, c.label);
        // The draw spends the budget down to less than the cheapest roster unit, or fills the
        // grid: the test roster's cheapest costs 100, and 63 units are the most there are.
        EXPECT_FLOAT_EQ(Budget(b), c.budget);
        EXPECT_LE(b.Team2Stats.size(), 63u);
        if (b.Team2Stats.size() < 63) {
            EXPECT_LT(Number(b, "spawnUnitMoney"), 100);
        }
        for (const Ref<Movement>& m : b.Team2Stats) {
            EXPECT_EQ(m->currTeam, game::Teams::Team2);
            EXPECT_EQ(m->smr->materials.front(), m->team2);
        }
    }
    // A roster of cheap units alone: 10750 would buy 107 of them, but the grid holds 63.
    for (const TemplateRef& unit : b._prefabs)
        unit.tpl->root().GetComponent<Movement>()->price = 100;
    Set(b, "round", "40");
    b.info()->FindOperation("Restart")->call(b, {});
    world_->RunFrame(kFrame);
    EXPECT_EQ(b.Team2Stats.size(), 63u);
    EXPECT_FLOAT_EQ(Number(b, "spawnUnitMoney"), 10750 - 6300);
}

TEST_F(Endless, MeleeFillsTheFrontColumnsFromTheMiddleRowOutAndRangedTheBackOnes) {
    BattleSystem& b = Open();
    for (const Ref<Movement>& m : b.Team2Stats) Destroy(&m->entity());
    b.Team2Stats.clear();
    world_->RunFrame(kFrame);
    std::vector<Ref<Movement>> roster;  // the records the draw picks from
    for (const TemplateRef& unit : b._prefabs)
        roster.push_back(unit.tpl->root().GetComponent<Movement>());
    ASSERT_EQ(roster.size(), 3u);  // Brawler (melee), Archer (long range), Titan (melee)
    std::vector<Ref<Movement>> army;
    for (int i = 0; i < 28; ++i) army.push_back(i % 9 == 4 ? roster[1] : roster[i % 2 ? 0 : 2]);
    b.SpawnFront(army);
    ASSERT_EQ(b.Team2Stats.size(), 28u);

    const Vec3 origin = b.startSpawn->transform().position();
    auto cell = [&](const Movement& m) {
        Vec3 p = m.entity().transform().position();
        EXPECT_FLOAT_EQ(p.y, 0);
        return std::pair<int, int>{static_cast<int>(std::lround((p.x - origin.x) / b.spawnGapX)),
                                   static_cast<int>(std::lround((p.z - origin.z) / b.spawnGapZ))};
    };
    std::vector<std::pair<int, int>> melee, ranged;
    for (const Ref<Movement>& m : b.Team2Stats)
        (m->rangeAttack == game::Range::Melee ? melee : ranged).push_back(cell(*m));
    ASSERT_EQ(melee.size(), 25u);
    ASSERT_EQ(ranged.size(), 3u);
    const int rows[] = {4, 5, 3, 6, 2, 7, 1, 8, 0, 9};
    for (std::size_t i = 0; i < melee.size(); ++i)
        EXPECT_EQ(melee[i], (std::pair<int, int>{static_cast<int>(i / 10), rows[i % 10]})) << i;
    for (std::size_t i = 0; i < ranged.size(); ++i)
        EXPECT_EQ(ranged[i], (std::pair<int, int>{7, rows[i]})) << i;
    for (const Ref<Movement>& m : b.Team2Stats)
        EXPECT_EQ(m->entity().parent(), b._team2Parent.get());
}
