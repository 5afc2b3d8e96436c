// The shipped campaign: every level's army comes up in its own scene, stands inside the red
// placement area, costs no more than the level's money, and the roster opens up a little at a
// time until every kind has been met.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/battle/BattleSystem.h"
#include "game/menu/StartMenu.h"
#include "game/services/Database.h"
#include "tests/support/Battle.h"
#include "tests/support/Fields.h"

using namespace engine;
using game::BattleSystem;
using game::Database;
using game::Movement;

namespace {

const std::string kContent = RAGTAG_CONTENT_DIR;

nlohmann::json ReadJson(const std::string& path) {
    std::ifstream in(kContent + "/" + path);
    EXPECT_TRUE(in) << path;
    return nlohmann::json::parse(in, nullptr, /*allow_exceptions*/ false);
}

// The kinds of a level's army in child order ("units/Clubber" → "Clubber").
std::vector<std::string> ArmyKinds(const std::string& levelPath) {
    std::vector<std::string> kinds;
    const nlohmann::json level = ReadJson(levelPath + ".json");
    for (const nlohmann::json& child : level.value("children", nlohmann::json::array())) {
        const std::string t = child.value("template", "");
        kinds.push_back(t.substr(t.rfind('/') + 1));
    }
    return kinds;
}

}  // namespace

TEST(CampaignLevels, EveryArmyStandsInTheRedAreaWithinItsLevelsMoney) {
    support::MemoryPrefs prefs;
    std::set<std::string> met;
    std::set<std::string> roster;
    for (int level = 0; level < 25; ++level) {
        SCOPED_TRACE("level " + std::to_string(level + 1));
        auto world = std::make_unique<World>(WorldOptions{kContent, 0});
        const int scene = game::StartMenu::SceneOfLevel(level);
        ASSERT_GE(scene, 1);
        BattleSystem* b = support::EnterBattle(*world, scene, {.level = level});
        ASSERT_TRUE(b);
        world->RunFrame(0);  // the scene's first frame, with no time passing in it
        if (roster.empty())
            for (const TemplateRef& t : b->_prefabs)
                roster.insert(t.path.substr(t.path.rfind('/') + 1));

        ASSERT_LT(static_cast<std::size_t>(level), b->levelPrefabs.size());
        const std::vector<std::string> kinds = ArmyKinds(b->levelPrefabs[level].path);
        ASSERT_EQ(b->Team2Stats.size(), kinds.size());
        ASSERT_FALSE(kinds.empty());

        Entity* area = world->FindEntity("PlaceAreaRed", true);
        ASSERT_TRUE(area);
        const Vec3 centre = area->transform().position();
        const Vec3 size = area->GetComponent<BoxCollider>()->size;
        float cost = 0;
        for (std::size_t i = 0; i < b->Team2Stats.size(); ++i) {
            const Movement& unit = *b->Team2Stats[i];
            cost += unit.price;
            const Vec3 p = unit.hip->position();
            EXPECT_LE(std::abs(p.x - centre.x), size.x / 2) << kinds[i] << " #" << i;
            EXPECT_LE(std::abs(p.z - centre.z), size.z / 2) << kinds[i] << " #" << i;
            // Figures that start inside one another burst apart on the first step.
            for (std::size_t j = 0; j < i; ++j) {
                const Vec3 q = b->Team2Stats[j]->hip->position();
                EXPECT_GE(std::hypot(p.x - q.x, p.z - q.z), 1.2f) << "#" << i << " and #" << j;
            }
        }
        // A campaign level starts with its own money.
        const float money = support::Number(*b, "currMoney");
        EXPECT_LE(cost, money);
        EXPECT_GE(cost, 0.7f * money) << "an army far below the level's money is a walkover";

        // New kinds arrive at most two a level, and only kinds the player can buy.
        std::set<std::string> fresh;
        for (const std::string& k : kinds) {
            EXPECT_TRUE(roster.count(k)) << k;
            if (!met.count(k)) fresh.insert(k);
        }
        EXPECT_LE(fresh.size(), level == 0 ? 1u : 2u);
        met.insert(fresh.begin(), fresh.end());
        world.reset();
    }
    EXPECT_EQ(met, roster) << "the campaign shows every kind of unit";
}
