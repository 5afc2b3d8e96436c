// Endless mode on the test battle scene: the money of each round, the drawn army and its grid.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"

using namespace engine;
using game::BattleSystem;
using game::Database;
using game::Movement;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
const std::string kContent =
    std::string(RAGTAG_TEST_CONTENT_DIR) + "/battle:" + std::string(RAGTAG_CONTENT_DIR);

float Field(const Component& c, const char* field) {
    const FieldInfo* f = c.info()->FindField(field);
    return std::stof(f->type->Format(f->address(const_cast<Component*>(&c))));
}

void SetField(Component& c, const char* field, const std::string& text) {
    const FieldInfo* f = c.info()->FindField(field);
    std::string error;
    ASSERT_TRUE(f->type->Parse(f->address(&c), text, &error)) << field << ": " << error;
}

class Endless : public ::testing::Test {
protected:
    void SetUp() override { Prefs::Install(std::make_unique<PreferenceStore>()); }
    void TearDown() override {
        world_.reset();
        Prefs::Install(nullptr);
    }
    BattleSystem& Open() {
        world_ = std::make_unique<World>(WorldOptions{kContent, 7});
        Database* db = Database::Instance();
        db->IsEndless = true;
        db->IsSandbox = false;
        db->currentRound = 0;
        world_->LoadSceneNow(1);
        world_->RunFrame(kFrame);
        return *BattleSystem::Instance();
    }
    // The enemy budget a round drew from: what its army cost and what was left.
    static float Budget(const BattleSystem& b) {
        float spent = 0;
        for (const Ref<Movement>& m : b.Team2Stats) spent += m->price;
        return spent + Field(b, "spawnUnitMoney");
    }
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
        SetField(b, "round", std::to_string(c.round));
        SetField(b, "currMoney", std::to_string(c.leftOver));
        SetField(b, "hasWatchedAd", c.watched ? "true" : "false");
        const OperationInfo* restart = b.info()->FindOperation("Restart");
        restart->call(b, {});
        world_->RunFrame(kFrame);
        EXPECT_FLOAT_EQ(Field(b, "currMoney"), c.money);
        EXPECT_FLOAT_EQ(Field(b, "roundMoney"), c.money);
        EXPECT_EQ(b.levelText->text, c.label);
        // The draw spends the budget down to less than the cheapest roster unit, or fills the
        // grid: the test roster's cheapest costs 100, and 63 units are the most there are.
        EXPECT_FLOAT_EQ(Budget(b), c.budget);
        EXPECT_LE(b.Team2Stats.size(), 63u);
        if (b.Team2Stats.size() < 63) {
            EXPECT_LT(Field(b, "spawnUnitMoney"), 100);
        }
        for (const Ref<Movement>& m : b.Team2Stats) {
            EXPECT_EQ(m->currTeam, game::Teams::Team2);
            EXPECT_EQ(m->smr->materials.front(), m->team2);
        }
    }
    // A roster of cheap units alone: 10750 would buy 107 of them, but the grid holds 63.
    for (const TemplateRef& unit : b._prefabs)
        unit.tpl->root().GetComponent<Movement>()->price = 100;
    SetField(b, "round", "40");
    b.info()->FindOperation("Restart")->call(b, {});
    world_->RunFrame(kFrame);
    EXPECT_EQ(b.Team2Stats.size(), 63u);
    EXPECT_FLOAT_EQ(Field(b, "spawnUnitMoney"), 10750 - 6300);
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
