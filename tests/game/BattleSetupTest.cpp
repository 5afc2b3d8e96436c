// The battle controller's scene start and return to planning, and its battle messages, on the
// test battle scene (tests/content/battle).
#include <gtest/gtest.h>

#include "engine/core/Content.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"
#include "tests/support/Battle.h"
#include "tests/support/ContentErrors.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

using namespace engine;
using game::BattleSystem;
using game::Database;
using game::FreeCam;
using game::Movement;
using game::Teams;
using support::kFrame;
using support::Show;

namespace {

// The test scenes and units over the game's content, whose rig the test units are built on.
const std::string kGameContent = support::GameContent();
const engine::ContentFolders kContent = support::TestContent("battle");

// Each test names only the fields it varies, through designated initializers; the defaults stand
// for the campaign's first level at quality 1 with the level designers' switch off.
struct Mode {
    int level = 0;
    bool sandbox = false;
    int quality = 1;
    bool testing = false;
};

// Holds at most one world at a time. A controller or entity reference got from Open stays good
// until the next Open or TearDown, both of which destroy the world it lives in, so a test that
// opens several modes must take its references afresh each time.
class Battle : public ::testing::Test {
protected:
    // The world goes here, before the fixture's own members are destroyed, so prefs_ still exists
    // while the scene is torn down.
    void TearDown() override { world_.reset(); }

    // Enters the test battle scene in a mode as the menu does and runs the scene's first
    // frame with time standing still, so that what the scene start and its Restart set is
    // seen before any time has passed in it.
    BattleSystem& Open(const Mode& m) {
        // The old world must go first. In the assignment below the right-hand side is evaluated
        // before the old pointer is released, so without this reset two worlds would be alive
        // together during construction.
        world_.reset();
        world_ = std::make_unique<World>(WorldOptions{kContent, 0});
        BattleSystem* b = support::EnterBattle(
            *world_, 1, {.level = m.level, .sandbox = m.sandbox, .quality = m.quality});
        EXPECT_TRUE(b);
        // Has to be set before the first frame is run, since the scene start inside that frame
        // chooses between the test army and the level's own.
        b->isTesting = m.testing;  // the level designers' switch, as the scene would set it
        world_->RunFrame(0);
        return *b;
    }
    void Frames(int n) { support::Frames(*world_, n); }
    // The camera's flight to its planning pose, which the player waits for before placing.
    void AwaitTheCamera() { Frames(60); }
    // A roster unit placed by a tap on `point` of a placement area.
    Ref<Movement> Place(BattleSystem& b, int index, Vec3 point) {
        return support::Place(*world_, b, index, point);
    }
    // Finds inactive entities as well, which the checks for hidden buttons and areas rely on. A
    // missing name is recorded as a failure and the scene's first root is returned in its place,
    // so the caller still has a valid reference and the test runs on to its other checks. The
    // scene must therefore have at least one root.
    Entity& Named(const std::string& name) {
        Entity* e = world_->FindEntity(name, true);
        if (!e) ADD_FAILURE() << "no entity " << name;
        return e ? *e : *world_->roots().front();
    }
    // The position is relative to the parent, the same space in which the panels' homes are given.
    float LocalY(const std::string& name) { return Named(name).transform().localPosition().y; }
    float Scale(const Entity& e) { return e.transform().localScale().x; }

    // Declared ahead of world_, as members are destroyed in reverse order and the preferences have
    // to outlast the world.
    support::MemoryPrefs prefs_;
    std::unique_ptr<World> world_;
};

// A destroyed unit is listed as "<gone>" instead of being dereferenced, so a comparison with the
// expected names fails with a readable list.
std::vector<std::string> UnitNames(const BattleSystem& b) {
    std::vector<std::string> names;
    for (const Ref<Movement>& m : b.Team2Stats) names.push_back(m ? m->entity().name : "<gone>");
    return names;
}

}  // namespace

TEST_F(Battle, CampaignMoneyLabelsAndArmyFollowTheLevel) {
    struct Case {
        int level;
        const char* money;
        const char* levelLabel;
        std::vector<std::string> army;
    };
    // Levels count from 0 while the label counts from 1, so level 22 shows "Level 23". Level 22
    // has money but no template, which gives an empty army; level 30 is past both tables and still
    // gets its label.
    const Case cases[] = {
        {0, "650", "Level 1", {"Red0", "Red1"}},
        {1, "950", "Level 2", {"Red0", "Red1", "Red2", "Red3", "Red4"}},
        {2, "1250", "Level 3", {"Red0"}},
        // The test content has three level templates; the money table has all 25 levels.
        {22, "11400", "Level 23", {}},
        {24, "5700", "Level 25", {}},
        // Past the tables: no money, no army, and nothing read out of bounds.
        {30, "0", "Level 31", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        BattleSystem& b = Open({.level = c.level});
        // The controller's number and the label's text are checked separately, because a label
        // that was not refreshed would still show the old amount.
        EXPECT_EQ(Show(b, "currMoney"), c.money);
        EXPECT_EQ(Show(b, "roundMoney"), c.money);
        EXPECT_EQ(b.currMoneyText->text, c.money);
        EXPECT_EQ(b.levelText->text, c.levelLabel);
        EXPECT_EQ(UnitNames(b), c.army);
        // In the campaign only the blue side is the player's to fill, so the red area stays
        // hidden; the sandbox test expects both.
        EXPECT_TRUE(Named("PlaceAreaBlue").activeSelf());
        EXPECT_FALSE(Named("PlaceAreaRed").activeSelf());
        EXPECT_TRUE(b.isPlacing);
        // The prices do not depend on the level, and the fraction in the last one has to survive
        // loading.
        EXPECT_EQ(Show(b, "prices"), "[100, 250, 1500.5]");
    }
}

// Follows one template from its children to Team2Stats: same order, same entities, team set, and
// only the first material slot recoloured.
TEST_F(Battle, ALevelTemplateYieldsRedUnitsInChildOrderWithTheirOtherMaterialsKept) {
    BattleSystem& b = Open({.level = 1});
    ASSERT_EQ(b.Team2Stats.size(), 5u);
    // The army's parent is the spawned level itself, named after its template: level 1 gives
    // "Level 2".
    Entity* army = b._team2Parent.get();
    ASSERT_TRUE(army);
    EXPECT_EQ(army->name, "Level 2");
    // At the template's own placement.
    EXPECT_EQ(army->transform().position(), Vec3(1, 0, 9));
    EXPECT_NEAR(army->transform().eulerAngles().y, 180, 1e-3);
    for (std::size_t i = 0; i < 5; ++i) {
        Movement& unit = *b.Team2Stats[i];
        // Addresses are compared, not names, so a list holding copies of the children or a
        // different order would fail.
        EXPECT_EQ(&unit.entity(), army->children()[i].get());
        EXPECT_EQ(unit.currTeam, Teams::Team2);
        // Slot 0 carries the team colour. The checks after the loop show that slots 1 and up keep
        // what the template gave them.
        EXPECT_EQ(unit.smr->materials.front(), unit.team2);
    }
    // The titans keep their armour and trim slots.
    const std::vector<Material>& titan = b.Team2Stats[0]->smr->materials;
    // Must be an assertion that stops the test, since slots 1 and 2 are indexed right after it.
    ASSERT_EQ(titan.size(), 3u);
    EXPECT_EQ(titan[1].name, "Armour");
    EXPECT_EQ(titan[2].name, "Trim");
    EXPECT_EQ(b.Team2Stats[1]->smr->materials[1].name, "Skin");
    // The enemy units are not entered as placed units.
    EXPECT_EQ(Show(b, "team2Dictionary"), "[]");
}

// Two levels are needed to tell the sources apart: the army is the same three dummies in both,
// while the money goes from 650 to 1250 and the label from "Level 1" to "Level 3".
TEST_F(Battle, TestingSpawnsTheTestArmyWhileMoneyAndLabelFollowTheLevel) {
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        BattleSystem& b = Open({.level = level, .testing = true});
        EXPECT_EQ(UnitNames(b), (std::vector<std::string>{"Dummy0", "Dummy1", "Dummy2"}));
        EXPECT_EQ(b.levelText->text, level == 0 ? "Level 1" : "Level 3");
        EXPECT_EQ(b.currMoneyText->text, level == 0 ? "650" : "1250");
    }
}

TEST_F(Battle, CampaignRestartReplacesTheWholeArmyAndClearsTheBlueOne) {
    BattleSystem& b = Open({.level = 0});
    // The scene's own enemy parent went at the first Restart.
    EXPECT_EQ(world_->FindEntity("Team2Parent", true), nullptr);
    // A Ref turns false once its object is destroyed, so these two, held across the restart, show
    // that the old army was really removed and not merely replaced in the lists. The new army has
    // the same names, so names alone could not prove it.
    Ref<Entity> oldArmy = b._team2Parent;
    Ref<Movement> survivor = b.Team2Stats[1];
    AwaitTheCamera();
    Ref<Movement> blue = Place(b, 0, {0, 0, -8});
    ASSERT_TRUE(blue);
    support::StartBattle(b);
    // The player gives the round up (the escape button): back to planning at once.
    b.EscapeMobile();
    // The old units are given one frame to go before the Refs are looked at.
    Frames(1);
    EXPECT_FALSE(oldArmy);
    EXPECT_FALSE(survivor);
    EXPECT_FALSE(blue);
    EXPECT_TRUE(b.Team1Stats.empty());
    ASSERT_EQ(UnitNames(b), (std::vector<std::string>{"Red0", "Red1"}));
    EXPECT_NE(b._team2Parent.get(), nullptr);
    EXPECT_EQ(b._team2Parent->name, "Level 1");
    EXPECT_TRUE(b.isPlacing);
    EXPECT_FALSE(b.IsRoundFinished);
    EXPECT_EQ(Show(b, "IsWin"), "false");
}

// Level 3 is passed on purpose: the label must read "Sandbox" and the money must not come from the
// level table.
TEST_F(Battle, SandboxIsFreeAndItsRestartKeepsTheEnemyParent) {
    BattleSystem& b = Open({.level = 3, .sandbox = true});
    // Run once after the scene start and again after the restart, so both must leave the same
    // state, including the two areas shown and both unit lists empty.
    auto expectSandbox = [&] {
        EXPECT_EQ(b.currMoneyText->text, "SULTAN");
        EXPECT_EQ(b.levelText->text, "Sandbox");
        EXPECT_EQ(Show(b, "currMoney"), "10000");
        EXPECT_EQ(Show(b, "roundMoney"), "0");
        EXPECT_TRUE(Named("PlaceAreaRed").activeSelf());
        EXPECT_TRUE(Named("PlaceAreaBlue").activeSelf());
        EXPECT_TRUE(b.Team2Stats.empty());
        EXPECT_TRUE(b.Team1Stats.empty());
    };
    expectSandbox();
    // Kept as a plain address so that it can be compared after the restart. In the campaign this
    // parent is replaced with the army; here the same entity has to stay while the units under it
    // go.
    Entity* enemyParent = b._team2Parent.get();
    ASSERT_TRUE(enemyParent);
    EXPECT_EQ(enemyParent->name, "Team2Parent");

    // Units the player placed on both sides, a round begun (which hides both areas) and
    // given up.
    AwaitTheCamera();
    // The side follows from the area that is tapped: z = 8 lies in the red one and z = -8 in the
    // blue one. The red unit becomes a child of the enemy parent.
    Ref<Movement> red = Place(b, 0, {2, 0, 8});
    Ref<Movement> blue = Place(b, 0, {-2, 0, -8});
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(red->entity().parent(), enemyParent);
    support::StartBattle(b);
    // With an area seen hidden here, the second expectSandbox proves that the restart shows it
    // again.
    EXPECT_FALSE(Named("PlaceAreaRed").activeSelf());
    b.EscapeMobile();
    Frames(1);
    EXPECT_FALSE(red);
    EXPECT_FALSE(blue);
    EXPECT_EQ(b._team2Parent.get(), enemyParent);
    EXPECT_EQ(world_->FindEntity("Team2Parent", true), enemyParent);
    expectSandbox();
}

TEST_F(Battle, GraphicsQualitySetsAntiAliasingAndPostProcessing) {
    struct Case {
        int quality;
        AntialiasingMode aa;
        bool post;
    };
    // Anti-aliasing comes on from quality 1 and post-processing from 2. The value 5 checks that
    // anything higher behaves like 2 and does not fall back to none.
    const Case cases[] = {{0, AntialiasingMode::None, false},
                          {1, AntialiasingMode::FXAA, false},
                          {2, AntialiasingMode::FXAA, true},
                          {5, AntialiasingMode::FXAA, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        BattleSystem& b = Open({.quality = c.quality});
        EXPECT_EQ(b.cameraDataUniversal->antialiasing, c.aa);
        EXPECT_EQ(b.cameraDataUniversal->renderPostProcessing, c.post);
    }
}

TEST_F(Battle, TheSceneStartPreparesThePlanningScreen) {
    BattleSystem& b = Open({});
    EXPECT_FALSE(Named("PP").activeSelf());
    EXPECT_FALSE(Named("ButtonContinue").activeSelf());
    for (const char* stick : {"JoystickMoveGame", "JoystickMovePlan", "JoystickRotate"})
        EXPECT_FALSE(Named(stick).activeSelf()) << stick;
    // Asks for activeInHierarchy, so the button's parents must be active too; the hidden ones
    // above are checked by their own flag.
    EXPECT_TRUE(Named("UndoSpawnButton").activeInHierarchy());
    EXPECT_EQ(b.finalText->text, "Click the screen to restart!");
    EXPECT_EQ(b.continueText->text, "Click the screen to continue!");
    EXPECT_FALSE(Named("ContinueEndlessBlocker").activeSelf());
    EXPECT_FALSE(Named("AreYouSureBlocker").activeSelf());
    // These are hidden by a scale of 0, not by being switched off, so a check of activeSelf would
    // say nothing about whether they are visible.
    for (const char* dialogue : {"ContinueEndlessPanel", "AreYouSurePanel", "EndlessLosePanel",
                                 "FinalMiddle", "InformationText"})
        EXPECT_EQ(Scale(Named(dialogue)), 0) << dialogue;
    EXPECT_EQ(b.blockerEndless->alpha(), 0);
    EXPECT_EQ(Show(b, "isAnimatingInformation"), "false");
    EXPECT_EQ(Show(b, "round"), "0");
}

TEST_F(Battle, PanelsSlideInFromHiddenWhileTheBattleButtonsStayHidden) {
    Open({});
    // Homes in the content: top groups 440, bottom groups -440, zoom -200, back -460,
    // escape 460; the gap is 350.
    struct Element {
        const char* name;
        float atStart, afterSlide;
    };
    // The start is the home moved 350 further from the centre: 440 + 350 = 790, -200 - 350 = -550,
    // -460 - 350 = -810. Only TopParent and BotParent belong to planning and slide home; the
    // others must still be at their start afterwards.
    const Element elements[] = {
        {"TopParent", 790, 440},
        {"BotParent", -790, -440},
        {"EndTopParent", 790, 790},
        {"EndBotParent", -790, -790},
        {"FinaltitleBotParent", -790, -790},
        {"ZoomParentButton", -550, -550},
        {"BacktoPlan", -810, -810},
        {"ButtonEscape", 810, 810},
    };
    for (const Element& e : elements) EXPECT_FLOAT_EQ(LocalY(e.name), e.atStart) << e.name;
    // At 60 frames a second this is 0.733 s, one frame short of the slide's end, so the strict
    // comparisons below catch a slide that finishes early.
    Frames(44);
    EXPECT_GT(LocalY("TopParent"), 440);
    EXPECT_LT(LocalY("BotParent"), -440);
    Frames(1);  // 0.75 s
    for (const Element& e : elements) EXPECT_FLOAT_EQ(LocalY(e.name), e.afterSlide) << e.name;
}

TEST_F(Battle, TheCameraFliesFromItsStartToItsScenePoseAndOnlyThenTakesControl) {
    BattleSystem& b = Open({});
    Entity& camera = Named("Main Camera");
    FreeCam* control = camera.GetComponent<FreeCam>();
    ASSERT_TRUE(control);
    // The camera whose quality settings are changed has to be the very camera that is flown.
    EXPECT_EQ(b.cameraDataUniversal.get(), b.cam.get());
    const Vec3 start = Named("CamStart").transform().position();
    // Compares each axis within a thousandth, because the flight's positions are computed in
    // floating point and need not match exactly.
    auto near = [](Vec3 a, Vec3 e) {
        return std::fabs(a.x - e.x) < 1e-3f && std::fabs(a.y - e.y) < 1e-3f &&
               std::fabs(a.z - e.z) < 1e-3f;
    };
    EXPECT_TRUE(near(camera.transform().position(), start));
    EXPECT_NEAR(Quat::Angle(camera.transform().rotation(), Quat::Euler(60, 0, 0)), 0, 0.01f);
    EXPECT_FALSE(control->enabled());
    EXPECT_TRUE(control->isPlanning);
    // The pose to fly to is already remembered although the camera stands at CamStart, so it has
    // to be read from the scene before the camera is moved.
    EXPECT_EQ(Show(b, "originalCamPos"), "0 24 -23");

    Frames(59);
    // After 59 frames, 0.983 s, the player must not have control yet, or their input would compete
    // with the flight.
    EXPECT_FALSE(control->enabled());
    EXPECT_FALSE(near(camera.transform().position(), Vec3(0, 24, -23)));
    Frames(1);  // 1 s
    EXPECT_TRUE(near(camera.transform().position(), Vec3(0, 24, -23)));
    EXPECT_NEAR(Quat::Angle(camera.transform().rotation(), Quat::Euler(60, 0, 0)), 0, 0.01f);
    EXPECT_TRUE(control->enabled());
    EXPECT_TRUE(control->isPlanning);

    // Every return to planning flies back again and hands control over at the end: a round
    // begun, the camera flown elsewhere, the round given up.
    ASSERT_TRUE(Place(b, 0, {0, 0, -8}));
    support::StartBattle(b);
    EXPECT_FALSE(control->isPlanning);
    // Moves the camera off its planning pose, so that finding it there again can only be the work
    // of a second flight.
    camera.transform().setPosition({5, 30, -30});
    b.EscapeMobile();
    // Control is withdrawn in the call itself, before another frame is run.
    EXPECT_FALSE(control->enabled());
    Frames(59);
    EXPECT_FALSE(control->enabled());
    Frames(1);
    EXPECT_TRUE(near(camera.transform().position(), Vec3(0, 24, -23)));
    EXPECT_TRUE(control->enabled());
    EXPECT_TRUE(control->isPlanning);
}

TEST_F(Battle, TheControllerIsOnlyEverFoundNeverMade) {
    // The world is built directly and not through Open, because the test needs scene 0, which has
    // no battle controller.
    world_ = std::make_unique<World>(WorldOptions{kContent, 0});
    world_->LoadSceneNow(0);
    const ComponentInfo* info = Registry::FindComponent("BattleSystem");
    ASSERT_TRUE(info && info->instance);
    // Asking for the instance where there is none must give null. The empty search that follows
    // shows that asking did not create one as a side effect.
    EXPECT_EQ(info->instance(), nullptr);
    EXPECT_TRUE(world_->FindObjectsOfType<BattleSystem>(true).empty());

    Database::Instance()->ChangeScene(1);
    Frames(1);
    // Held as a Ref so that the controller's destruction can be seen after the next scene change.
    Ref<Component> first(info->instance());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->entity().name, "Battle");

    Database::Instance()->ChangeScene(2);
    Frames(1);
    // Fetched again after the change: the lookup has to follow the new scene's controller and not
    // hold on to the destroyed one.
    Component* second = info->instance();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(BattleSystem::Instance(), second);
    EXPECT_EQ(world_->FindObjectsOfType<BattleSystem>(true).size(), 1u);
}

// ---- battle messages ---------------------------------------------------------------------

class Messages : public Battle {
protected:
    void SetUp() override {
        Battle::SetUp();
        // The pointer is good for the whole test because no message test calls Open again.
        battle_ = &Open({});
    }
    const std::string& Text() { return battle_->informationText->text; }
    Vec3 LabelScale() { return battle_->informationText->transform().localScale(); }
    // True from the start of a message until the label is full size, and false again during the
    // shrink. That is why a new message is refused in the first phase and accepted in the second.
    bool Growing() { return Show(*battle_, "isAnimatingInformation") == "true"; }
    BattleSystem* battle_ = nullptr;
};

TEST_F(Messages, TheLabelShowsNothingBeforeTheFirstMessage) {
    EXPECT_EQ(LabelScale(), Vec3::zero());
    EXPECT_FALSE(Growing());
}

TEST_F(Messages, ASecondMessageInTheSameFrameIsLost) {
    // The growth takes three quarters of the first number and the shrink three quarters of the
    // second: 1.5 gives 1.125 s and 0.5 gives 0.375 s.
    battle_->AnimateText("Not enough money", 1.5f, 0.5f, "duck");
    battle_->AnimateText("No more units", 1.5f, 0.5f, "duck");
    EXPECT_EQ(Text(), "Not enough money");
    EXPECT_TRUE(Growing());
    // 1.125 s is 67.5 frames, so the 68th is the first one past the end of the growth.
    Frames(68);  // 1.125 s of growth
    EXPECT_EQ(LabelScale(), Vec3::one());
    EXPECT_FALSE(Growing());
    // Nothing was queued: the label shrinks away with the first text.
    Frames(23);
    EXPECT_EQ(LabelScale(), Vec3::zero());
    EXPECT_EQ(Text(), "Not enough money");
}

TEST_F(Messages, AMessageDuringTheGrowthIsLostOneDuringTheShrinkStartsAtOnce) {
    battle_->AnimateText("Not enough money", 1.5f, 0.5f, "duck");
    Frames(30);  // 0.5 s
    battle_->AnimateText("No more units", 1.5f, 0.5f, "duck");
    EXPECT_EQ(Text(), "Not enough money");
    // 72 frames in all, between the end of the growth at 1.125 s and the end of the shrink at 1.5
    // s, so the scale must lie strictly between 0 and 1.
    Frames(42);  // 1.2 s: grown, now shrinking
    EXPECT_FALSE(Growing());
    float shrinking = LabelScale().x;
    EXPECT_GT(shrinking, 0);
    EXPECT_LT(shrinking, 1);

    // With 1 as its first number this growth lasts 0.75 s, which is the 1 + 44 frames run below.
    battle_->AnimateText("Bonus!", 1, 0.5f, "diamond2");
    EXPECT_EQ(Text(), "Bonus!");
    EXPECT_TRUE(Growing());
    Frames(1);
    EXPECT_GT(LabelScale().x, shrinking);  // the new growth took over from the shrink
    Frames(44);                            // 0.75 s of growth
    EXPECT_EQ(LabelScale(), Vec3::one());
    EXPECT_FALSE(Growing());
    Frames(23);
    EXPECT_EQ(LabelScale(), Vec3::zero());
}

TEST_F(Messages, YouHaveNoUnitsIsFullSizeAtOneAndAHalfSecondsAndGoneAtOnePointEightSeven) {
    battle_->AnimateText("You have no units", 2, 0.5f, "duck");
    // A first number of 2 gives 1.5 s of growth, or 90 frames; at 89 the label must still be short
    // of full size.
    Frames(89);
    EXPECT_LT(LabelScale().x, 1);
    Frames(1);  // 1.5 s
    EXPECT_EQ(LabelScale(), Vec3::one());
    // 112 frames are 1.867 s, just before the shrink ends at 1.5 + 0.375 = 1.875 s. One more frame
    // passes that point.
    Frames(22);
    EXPECT_GT(LabelScale().x, 0);
    Frames(1);  // 1.875 s
    EXPECT_EQ(LabelScale(), Vec3::zero());
    EXPECT_EQ(Text(), "You have no units");
}

// ---- content the controller relies on ---------------------------------------------------

namespace {

// The name "Cam" is what the controller's "cam" field in Scene refers to, so a replacement camera
// has to keep it.
const char* const kCamera =
    R"({"name": "Cam", "components": [{"type": "Camera"}, {"type": "FreeCam"}]})";
// UnitWithout edits this as text, so its form matters: a colon and one space before each value, a
// comma between fields, "type" first in Movement and weaponScript last.
const char* const kUnit = R"({"template": "rigs/humanoid", "name": "Unit", "components": [
    {"type": "Movement", "smr": "Hip:MeshRenderer", "hip": "Hip:Rigidbody",
     "hipJoint": "Hip:ConfigurableJoint", "targetAnimator": "Skeleton:Animator",
     "weaponScript": ".:Weapon"},
    {"type": "Weapon"}]})";

// The test unit with one of its Movement references left out (and `extra` fields added).
std::string UnitWithout(const std::string& field, const std::string& extra = "") {
    // Works on a copy of the text. `field` must be one of the quoted references in kUnit, as the
    // search result is used directly.
    std::string unit = kUnit;
    // The quotes and colon are part of the search, so "hip" does not match "hipJoint" or a value
    // such as "Hip:Rigidbody".
    std::size_t at = unit.find("\"" + field + "\": \"");
    // The pattern is the field's length plus 5 characters long, so the search starts at the
    // value's first character: for "hip" that is 8 past the opening quote. It finds the closing
    // quote, and adding 1 steps over it.
    std::size_t end = unit.find('"', at + field.size() + 5) + 1;  // past the quoted value
    if (unit[end] == ',') {
        // Takes the comma and the blanks or line break after it too, so the next field moves up
        // into the gap.
        end = unit.find_first_not_of(" \n", end + 1);
    } else {
        // Without this, leaving out weaponScript would leave a comma in front of the closing
        // brace, which is not valid JSON.
        at = unit.rfind(',', at);  // the last field: its comma goes instead
    }
    unit.erase(at, end - at);
    const std::string movement = "\"type\": \"Movement\", ";
    // `extra` goes in directly after the type and in front of the remaining fields, so it has to
    // end with a comma of its own. The slot test uses it to point smr at another mesh after the
    // original smr was removed.
    unit.insert(unit.find(movement) + movement.size(), extra);
    return unit;
}

// A level table of `count` entries, all naming `level`.
std::string Levels(const std::string& level, int count) {
    // Starts without a separator and puts one before each later entry: a count of 2 gives
    // "levels/L", "levels/L". The returned text opens with a comma because it is appended to the
    // controller's fields.
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? ", \"" : "\"") + level + "\"";
    return R"(, "levelPrefabs": [)" + list + "]";
}

// The panels, labels and places every battle screen needs, each its own entity; `leaveOut`
// names a field to leave unset.
std::string Screen(std::string* fields, const std::string& leaveOut) {
    // The entities here are referred to by bare name, while the labels below need ":Label" to pick
    // the component.
    const char* entities[] = {
        "topParent",           "botParent",      "endTopParent", "endBotParent", "finalMiddle",
        "finaltitleBotParent", "buttonContinue", "backtoPlan",   "buttonEscape", "areYouSurePanel",
        "PlaceAreaBlue",       "PlaceAreaRed",   "camStart",     "_team1Parent", "_team2Parent"};
    const char* labels[] = {"currMoneyText",   "levelText",    "resultText",
                            "informationText", "continueText", "finalText"};
    std::string children;
    // The entity is always made and only the reference to it is withheld, so the loader meets an
    // unset field and not a name it cannot find. For informationText the field added is
    // "informationText": "informationText:Label".
    auto add = [&](const std::string& field, const char* components, const char* ref) {
        children += R"(, {"name": ")" + field + R"(", "components": [)" + components + "]}";
        if (field != leaveOut) *fields += R"(, ")" + field + R"(": ")" + field + ref + '"';
    };
    for (const char* e : entities) add(e, "", "");
    for (const char* l : labels) add(l, R"({"type": "Label"})", ":Label");
    return children;
}

// The controller comes first in the scene, which is why the expected messages begin with
// /entities/0/components/0.
std::string Scene(const std::string& controllerFields, const char* camera = kCamera,
                  const std::string& leaveOut = "") {
    std::string fields = controllerFields;
    // Must run before the text is put together, because it returns the entities and also appends
    // their references to `fields`.
    std::string screen = Screen(&fields, leaveOut);
    return R"({"entities": [{"name": "Battle", "components": [{"type": "BattleSystem", "cam": "Cam:Camera")" +
           fields + "}]}, " + camera + screen + "]}";
}

}  // namespace

// Each refused case breaks one thing and expects a message naming the place: a path in the scene
// for the controller's fields, a path in the unit's own file for a unit's.
TEST(BattleContent, LoadingRefusesContentTheControllerWouldTripOver) {
    struct Case {
        const char* what;
        std::string scene;
        // Pairs of a path inside the scratch content and the text to write there.
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;  // empty: loads
    };
    // The complete case comes with no message and shows that the shared scene and unit text load,
    // so the refusals come from what each case changes. Its 25 levels all name one file, as the
    // table's length is what has to match the money table.
    const Case cases[] = {
        {"complete",
         Scene(R"(, "_prefabs": ["units/Unit"])" + Levels("levels/L", 25)),
         {{"units/Unit.json", kUnit},
          {"levels/L.json",
           R"({"name": "L", "children": [{"name": "A", "template": "units/Unit"}]})"}},
         ""},
        {"fewer levels than the money table",
         Scene(Levels("levels/L", 24)),
         {{"units/Unit.json", kUnit},
          {"levels/L.json",
           R"({"name": "L", "children": [{"name": "A", "template": "units/Unit"}]})"}},
         "/entities/0/components/0/levelPrefabs: has 24 levels; the money table has 25"},
        {"roster entry without a unit",
         Scene(R"(, "_prefabs": ["units/Rock"])"),
         {{"units/Rock.json", R"({"name": "Rock"})"}},
         "/entities/0/components/0/_prefabs: units/Rock has no Movement at its root"},
        {"level with a child that is no unit",
         Scene(R"(, "levelPrefabs": ["levels/L"])"),
         {{"units/Unit.json", kUnit}, {"levels/L.json", R"({"name": "L", "children": [
              {"name": "A", "template": "units/Unit"}, {"name": "Rock"}]})"}},
         "/entities/0/components/0/levelPrefabs: levels/L: the unit 'Rock' has no Movement"},
        {"test army with a child that is no unit",
         Scene(R"(, "levelTest": "levels/L")"),
         {{"levels/L.json", R"({"name": "L", "children": [{"name": "Rock"}]})"}},
         "/entities/0/components/0/levelTest: levels/L: the unit 'Rock' has no Movement"},
        {"camera without its control",
         Scene("", R"({"name": "Cam", "components": [{"type": "Camera"}]})"),
         {},
         "/entities/0/components/0/cam: the camera has no FreeCam"},
        {"screen without its message label",
         Scene("", kCamera, "informationText"),
         {},
         "/entities/0/components/0/informationText: the battle screen needs it"},
        {"unit without its hip body",
         Scene(R"(, "_prefabs": ["units/Unit"])"),
         {{"units/Unit.json", UnitWithout("hip")}},
         "units/Unit.json: /components/0/hip: a unit needs its hip body"},
        {"unit without its hip joint",
         Scene(R"(, "_prefabs": ["units/Unit"])"),
         {{"units/Unit.json", UnitWithout("hipJoint")}},
         "units/Unit.json: /components/0/hipJoint: a unit needs the hip joint"},
        {"unit without its animator",
         Scene(R"(, "_prefabs": ["units/Unit"])"),
         {{"units/Unit.json", UnitWithout("targetAnimator")}},
         "units/Unit.json: /components/0/targetAnimator: a unit needs its animator"},
        {"unit without its weapon",
         Scene(R"(, "_prefabs": ["units/Unit"])"),
         {{"units/Unit.json", UnitWithout("weaponScript")}},
         "units/Unit.json: /components/0/weaponScript: a unit needs its weapon"},
        {"unit without a body mesh",
         Scene(R"(, "_prefabs": ["units/Unit"])"),
         {{"units/Unit.json", UnitWithout("smr")}},
         "units/Unit.json: /components/0/smr: a unit needs its body mesh"},
        {"body mesh without a slot",
         Scene(R"(, "_prefabs": ["units/Unit"])"),
         {{"units/Unit.json", UnitWithout("smr", R"("smr": "Hip/Chest:MeshRenderer", )")}},
         "units/Unit.json: /components/0/smr: the body mesh needs a material slot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so files written for one are not there for the next.
        support::ScratchContent content;
        content.Write("scenes/1.json", c.scene);
        for (auto& [path, text] : c.files) content.Write(path, text);
        // The game's content is needed beside the scratch folder because the test unit is built on
        // rigs/humanoid, which no case writes.
        Content loaded({content.dir(), kGameContent});
        const std::string error = support::ValidateError(loaded);
        // A case that loads must give no error text at all. For the others the message may stand
        // anywhere in the text, so further complaints about the same content do not fail the case.
        if (*c.message == 0)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
