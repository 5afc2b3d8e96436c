// Content may set the tuning values of the game's components, never their run-time state; the
// automation driver reaches both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/driver/ScriptDriver.h"
#include "engine/core/Content.h"
#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "game/units/Movement.h"
#include "game/weapons/Weapon.h"

using namespace engine;

namespace {

// A content folder of its own over the game's content, so that a template may build on the
// game's units.
class ContentFields : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ragtag-content-fields-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "probe");
    }
    void TearDown() override {
        content_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Writes probe/<name>.json and loads it; the content error's text, or "" when it loaded.
    std::string Load(const std::string& name, const std::string& json,
                     const Template** loaded = nullptr) {
        std::ofstream(dir_ / "probe" / (name + ".json")) << json;
        // Kept until the next load: the loaded template lives in it.
        content_ = std::make_unique<Content>(ContentFolders{dir_.string(), RAGTAG_CONTENT_DIR});
        try {
            const Template* t = content_->FindTemplate("probe/" + name);
            if (loaded) *loaded = t;
            if (!t) return "not found";
        } catch (const ContentError& e) {
            return e.what();
        }
        return "";
    }

    std::filesystem::path dir_;
    std::unique_ptr<Content> content_;
};

struct Case {
    const char* json;
    const char* path;  // where the refusal points; null when the content is accepted
};

// One component of a bare entity, or a field of a unit template's instance.
std::string OneComponent(const std::string& fields) {
    return R"({"name": "Probe", "components": [{)" + fields + "}]}";
}
std::string SetOn(const std::string& templ, const std::string& key, const std::string& value) {
    return R"({"name": "Probe", "children": [{"template": ")" + templ + R"(", "set": {")" + key +
           "\": " + value + "}}]}";
}
std::string SetOnBrawler(const std::string& key, const std::string& value) {
    return SetOn("units/Brawler", key, value);
}

}  // namespace

TEST_F(ContentFields, RunTimeStateIsRefusedWithItsPathAndTuningValuesAreAccepted) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        // Run-time state: the game writes it itself as it plays.
        {OneComponent(R"("type": "Movement", "currTimer": 0.5)"), "/components/0/currTimer"},
        {OneComponent(R"("type": "Movement", "IsDespawning": true)"), "/components/0/IsDespawning"},
        {OneComponent(R"("type": "Movement", "allRigidbody": [])"), "/components/0/allRigidbody"},
        {OneComponent(R"("type": "Movement", "currentTarget": null)"),
         "/components/0/currentTarget"},
        {OneComponent(R"("type": "Movement", "isDead": true)"), "/components/0/isDead"},
        {OneComponent(R"("type": "Weapon", "_currentCooldown": 1)"),
         "/components/0/_currentCooldown"},
        {OneComponent(R"("type": "Weapon", "CanSwing": true)"), "/components/0/CanSwing"},
        {OneComponent(R"("type": "BattleSystem", "currMoney": 5000)"), "/components/0/currMoney"},
        {OneComponent(R"("type": "BattleSystem", "counterTeam1": 2)"),
         "/components/0/counterTeam1"},
        {OneComponent(R"("type": "Database", "highScore": 99)"), "/components/0/highScore"},
        {OneComponent(R"("type": "Explosion", "hasExploded": true)"), "/components/0/hasExploded"},
        {SetOnBrawler(".:Movement.realHealth", "10"), "/children/0/set/.:Movement.realHealth"},
        {SetOnBrawler("Fist:Weapon.IsSwinging", "true"), "/children/0/set/Fist:Weapon.IsSwinging"},
        // Tuning values: defaults the scene content may override.
        {SetOnBrawler(".:Movement.moveSpeed", "30"), nullptr},
        {SetOnBrawler(".:Movement.isStandby", "true"), nullptr},
        {SetOnBrawler(".:Movement.timeToCheck", "2"), nullptr},
        {OneComponent(R"("type": "Weapon", "CooldownDuration": 2, "CanAttackDirectly": true)"),
         nullptr},
        {SetOn("battle/Stage", ".:BattleSystem.spawnGapX", "4"), nullptr},
        {SetOn("battle/Stage", ".:BattleSystem.currIndex", "2"),
         "/children/0/set/.:BattleSystem.currIndex"},
        {OneComponent(R"("type": "Explosion", "isHoming": false, "isBigExplosion": true)"),
         nullptr},
        {OneComponent(R"("type": "Explosion", "damage": 40)"), "/components/0/damage"},
        {SetOnBrawler(".:Movement.price", "90"), nullptr},
        {SetOnBrawler("Fist:Weapon.weaponDamage", "12"), nullptr},
    };
    int n = 0;
    for (const auto& [json, path] : cases) {
        SCOPED_TRACE(json);
        std::string name = "case" + std::to_string(n++);
        std::string error = Load(name, json);
        if (!path) {
            EXPECT_EQ(error, "");
            continue;
        }
        // "…/probe/caseN.json: /components/0/currTimer: 'currTimer' of Movement is run-time …"
        EXPECT_NE(error.find("probe/" + name + ".json: " + path + ": "), std::string::npos)
            << error;
        EXPECT_NE(error.find("is run-time state"), std::string::npos) << error;
    }
}

TEST_F(ContentFields, AcceptedTuningValuesReachTheComponent) {
    const Template* t = nullptr;
    ASSERT_EQ(Load("tuned", SetOnBrawler(".:Movement.price", "90"), &t), "");
    ASSERT_TRUE(t);
    const game::Movement* unit = t->root().GetComponentInChildren<game::Movement>();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->price, 90);
}

// The driver writes and reads run-time state as before: a script sets up any situation.
TEST(ContentFieldsDriver, TheDriverStillWritesAndReadsRunTimeState) {
    Prefs::Install(std::make_unique<PreferenceStore>());
    {
        World world(WorldOptions{std::string(RAGTAG_TEST_CONTENT_DIR) + "/driver", 0});
        world.LoadSceneNow(0);
        std::ostringstream out, err;
        driver::ScriptDriver driver(world, "t.script", out, err);
        EXPECT_EQ(driver.RunLine("set Database.highScore 7", 1), 0) << err.str();
        EXPECT_EQ(driver.RunLine("expect Database.highScore 7", 2), 0) << err.str();
        EXPECT_EQ(driver.RunLine("set Database.IsSandbox true", 3), 0) << err.str();
        EXPECT_EQ(driver.RunLine("print Database.IsSandbox", 4), 0) << err.str();
        EXPECT_NE(out.str().find("Database.IsSandbox = true"), std::string::npos) << out.str();
    }
    Prefs::Install(nullptr);
}
