// Single-instance services, the keep-alive holder and the saved state.
#include <gtest/gtest.h>

#include "engine/core/Prefs.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "game/services/Database.h"
#include "game/services/DontDestroy.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::Database;
using game::DontDestroy;

namespace {

// A service that runs the shared creation step, as the audio manager does.
class TestService : public game::Singleton<TestService> {
    RAGTAG_COMPONENT(TestService)
public:
    // The default marks an instance the accessor built from nothing; data from a scene replaces
    // it, so the text tells which of the two a test got.
    std::string tagline = "bare";
    // Registering is what moves a scene's copy under the holder and removes a second copy that a
    // later load brings in.
    void Awake() override { RegisterAsInstance(); }
};
RAGTAG_REGISTER(TestService);
void TestService::Reflect(ComponentBuilder<TestService>& r) {
    r.field("tagline", &TestService::tagline);
}

// A service that comes from the resource template "Managers/TemplService".
class TemplService : public game::Singleton<TemplService> {
    RAGTAG_COMPONENT(TemplService)
public:
    std::string tagline = "bare";
    // A copy made from the template takes the same step as one placed in a scene.
    void Awake() override { RegisterAsInstance(); }
};
RAGTAG_REGISTER(TemplService);
void TemplService::Reflect(ComponentBuilder<TemplService>& r) {
    r.field("tagline", &TemplService::tagline);
}

// A per-scene controller with a creation step of its own, as the battle controller has.
class TestController : public game::Singleton<TestController> {
    RAGTAG_COMPONENT(TestController)
public:
    // Each scene sets its own text, so a test can tell which scene's controller it was given.
    // There is no Awake here: the controller never registers itself, so it stays in its scene and
    // goes with it.
    std::string label;
};
RAGTAG_REGISTER(TestController);
void TestController::Reflect(ComponentBuilder<TestController>& r) {
    r.field("label", &TestController::label);
}

// The tests load these scenes by index: 0 holds a TestService and no controller, 1 and 2 hold a
// TestController each, and 3 holds two Databases.
const std::string kContent = std::string(RAGTAG_TEST_CONTENT_DIR) + "/services";
using support::kFrame;

int CountNamed(World& w, const std::string& name) {
    int n = 0;
    w.ForEachEntity([&](Entity& e) {
        n += e.name == name;
        // A match returns false as well, so the count does not end at the first one and duplicates
        // show up.
        return false;
    });
    return n;
}

class Services : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so this exists before the World in the test's body
    // and outlives it.
    support::MemoryPrefs prefs_;
};

}  // namespace

TEST_F(Services, FirstRunWithAnEmptyStoreGivesTheDefaults) {
    World w;
    Database* db = Database::Instance();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->continueLevel, 0);
    EXPECT_EQ(db->unlockedLevels, 0);
    EXPECT_EQ(db->highScore, 0);
    EXPECT_EQ(db->cheatCounter, 0);
    EXPECT_EQ(db->IsBGMMuted, 0);
    EXPECT_EQ(db->IsSFXMuted, 0);
    // The one setting whose default is not zero.
    EXPECT_EQ(db->GraphicsQuality, 1);
    EXPECT_FALSE(db->IsSandbox || db->IsEndless || db->IsInitialize);
}

TEST_F(Services, SavedValuesAreLoadedKeyByKeyWithoutRangeChecks) {
    struct Case {
        std::vector<std::pair<const char*, int>> stored;
        // The expected fields, in the order the rows below list them after their stored pairs.
        int level, unlocked, cheat, high, bgm, sfx, quality;
    };
    // A key a row leaves out must give its default: the first row stores only the quality, so the
    // rest are 0. The last row stores 7 for a mute flag and 9 for the quality, and both must come
    // back as they are, not clamped.
    const Case cases[] = {
        {{{"GraphicsQuality", 2}}, 0, 0, 0, 0, 0, 0, 2},
        {{{"CURRENTLEVEL", 5}, {"LASTLEVEL", 9}, {"CHEAT", 3}, {"HIGHSCORE", 12}},
         5,
         9,
         3,
         12,
         0,
         0,
         1},
        {{{"IsBGMMuted", 1}, {"IsSFXMuted", 7}, {"GraphicsQuality", 9}, {"CURRENTLEVEL", 25}},
         25,
         0,
         0,
         0,
         1,
         7,
         9},
    };
    for (const Case& c : cases) {
        // A new store for each row keeps one row's keys out of the next. It must be filled before
        // the Database is made, since the values are read at its creation.
        Prefs::Install(std::make_unique<PreferenceStore>());
        for (auto [k, v] : c.stored) Prefs::SetInt(k, v);
        // The World ends with each pass, so the accessor makes a new Database that reads this
        // row's store.
        World w;
        Database* db = Database::Instance();
        EXPECT_EQ(db->continueLevel, c.level);
        EXPECT_EQ(db->unlockedLevels, c.unlocked);
        EXPECT_EQ(db->cheatCounter, c.cheat);
        EXPECT_EQ(db->highScore, c.high);
        EXPECT_EQ(db->IsBGMMuted, c.bgm);
        EXPECT_EQ(db->IsSFXMuted, c.sfx);
        EXPECT_EQ(db->GraphicsQuality, c.quality);
        // Changing a field saves nothing.
        db->cheatCounter = 40;
        db->continueLevel = 1;
        // The expected cheat count doubles as whether the key was stored: only the second row has
        // it, and the 40 set above must not create it in the others.
        EXPECT_EQ(Prefs::HasKey("CHEAT"), c.cheat != 0);
        EXPECT_EQ(Prefs::GetInt("CURRENTLEVEL"), c.level);
    }
}

TEST_F(Services, TheAccessorMakesOneBareInstanceUnderTheHolder) {
    World w;
    Database* a = Database::Instance();
    Database* b = Database::Instance();
    EXPECT_EQ(a, b);
    EXPECT_EQ(CountNamed(w, "Database (Singleton)"), 1);
    EXPECT_EQ(CountNamed(w, "DontDestroy (Singleton)"), 1);
    Entity* holder = w.FindEntity("DontDestroy (Singleton)");
    EXPECT_EQ(a->entity().parent(), holder);
    EXPECT_EQ(holder->parent(), nullptr);  // the holder stays a root, never its own child
    EXPECT_EQ(DontDestroy::Instance()->entity().parent(), nullptr);
    EXPECT_TRUE(holder->survivesSceneLoad());
}

TEST_F(Services, ServicesSurviveSceneLoadsAndDuplicatesFromScenesAreDestroyed) {
    World w({kContent});
    w.LoadSceneNow(0);
    // The scene's service registered itself and moved under the holder.
    TestService* s = TestService::Instance();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->tagline, "from the menu scene");
    EXPECT_EQ(s->entity().parent(), &DontDestroy::Instance()->entity());
    // Set in memory only, so a Database made again by a load would show 0 here instead of 4.
    Database::Instance()->continueLevel = 4;

    // Two loads, because each brings another copy of the service that has to give way to the
    // first.
    for (int load = 0; load < 2; ++load) {
        Database::Instance()->ChangeScene(0);
        w.RunFrame(kFrame);
        EXPECT_EQ(w.sceneIndex(), 0);
        EXPECT_EQ(w.FindObjectsOfType<TestService>().size(), 1u);
        EXPECT_EQ(TestService::Instance(), s);
        EXPECT_EQ(Database::Instance()->continueLevel, 4);  // in-memory state kept
    }
    EXPECT_EQ(w.FindObjectsOfType<DontDestroy>().size(), 1u);
    EXPECT_EQ(Database::Instance()->currentSceneIndex, 0);
}

TEST_F(Services, ServicesFromResourceTemplatesHangUnderTheHolder) {
    World w({kContent});
    TemplService* t = TemplService::Instance();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tagline, "from its template");
    EXPECT_EQ(t->entity().name, "Templated Service");
    EXPECT_EQ(t->entity().parent(), &DontDestroy::Instance()->entity());
    // No template for the test service: a bare one.
    EXPECT_EQ(TestService::Instance()->entity().name, "TestService (Singleton)");
}

TEST_F(Services, ThePerSceneControllerIsFoundAfreshAfterEachLoad) {
    World w({kContent});
    w.LoadSceneNow(1);
    TestController* first = TestController::Instance();
    ASSERT_TRUE(first);
    // The load destroys the controller, after which the raw pointer must not be used; the Ref can
    // still be asked and then tests false.
    Ref<TestController> firstRef(first);
    EXPECT_EQ(first->label, "first");
    EXPECT_NE(first->entity().parent(), &DontDestroy::Instance()->entity());

    Database::Instance()->ChangeScene(2);
    w.RunFrame(kFrame);
    TestController* second = TestController::Instance();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->label, "second");
    EXPECT_FALSE(firstRef);

    // Its destruction marked the type as shutting down: a scene without one yields none,
    // and nothing bare is made.
    Database::Instance()->ChangeScene(0);
    w.RunFrame(kFrame);
    EXPECT_EQ(TestController::Instance(), nullptr);
    EXPECT_EQ(CountNamed(w, "TestController (Singleton)"), 0);
}

TEST_F(Services, ADestroyedServiceIsNotRemadeAndANewRunStartsAfresh) {
    {
        World w;
        Database* db = Database::Instance();
        w.Destroy(&db->entity());
        w.RunFrame(kFrame);
        EXPECT_EQ(Database::Instance(), nullptr);
        EXPECT_EQ(CountNamed(w, "Database (Singleton)"), 0);
    }
    // The mark left by the destroyed service lasts only as long as its World, so a new one gets a
    // Database again.
    World next;
    EXPECT_NE(Database::Instance(), nullptr);
}

TEST_F(Services, ASceneDatabaseIsFoundButNeitherAttachedNorDestroyed) {
    // Stored before the scene loads, because the Database reads it while being created.
    Prefs::SetInt("CURRENTLEVEL", 5);
    World w({kContent});
    w.LoadSceneNow(3);
    Database* db = Database::Instance();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->entity().name, "StateA");
    // Only an instance the accessor makes, or one that registers itself, goes under the holder;
    // this one was merely found.
    EXPECT_EQ(db->entity().parent(), nullptr);
    w.RunFrame(kFrame);
    EXPECT_EQ(w.FindObjectsOfType<Database>().size(), 2u);
    // Creation loaded the saved state (the scene cannot set it).
    EXPECT_EQ(db->continueLevel, 5);
}

TEST_F(Services, ChangeSceneRecordsTheIndexAndLoadsAtTheEndOfTheFrame) {
    World w({kContent});
    w.LoadSceneNow(0);
    Database::Instance()->ChangeScene(2);
    // The index changes at once while the scene stays at 0 until the frame has run, so the two
    // differ in between.
    EXPECT_EQ(Database::Instance()->currentSceneIndex, 2);
    EXPECT_EQ(w.sceneIndex(), 0);
    w.RunFrame(kFrame);
    EXPECT_EQ(w.sceneIndex(), 2);
}
