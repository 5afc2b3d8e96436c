// The controller's record, its creation, the scene start and the return to planning.
#include <algorithm>
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Layout.h"
#include "game/battle/BattleCamera.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"

namespace game {

using engine::Ease;
using engine::Entity;
using engine::Ref;
using engine::Tweens;

// Only the four members needed to know the unit are registered. The placement frame, placement
// number and random state stay outside the record, so code that reads a PlacedUnit through
// reflection does not see them.
void PlacedUnit::Reflect(engine::RecordBuilder<PlacedUnit>& r) {
    r.field("unit", &PlacedUnit::unit)
        .field("stats", &PlacedUnit::stats)
        .field("rosterIndex", &PlacedUnit::rosterIndex)
        .field("placedAt", &PlacedUnit::placedAt);
}

void RememberedUnit::Reflect(engine::RecordBuilder<RememberedUnit>& r) {
    r.field("rosterIndex", &RememberedUnit::rosterIndex)
        .field("team", &RememberedUnit::team)
        .field("position", &RememberedUnit::position);
}

namespace {

// A missing element reads as 0. Start can therefore ask for the height of an optional element
// without a test of its own, and the later slide does nothing with that 0 because SlideY skips a
// missing element.
float LocalY(const Ref<Entity>& e) {
    return e ? e->transform().localPosition().y : 0;
}

// What the scene start and Restart take on trust, checked once when the content loads.
void CheckContent(const BattleSystem& b, engine::ContentCheck& c) {
    for (const engine::TemplateRef& unit : b._prefabs) {
        if (!unit) c.Fail("_prefabs", "every roster entry needs a unit template");
        // Start reads the price from the Movement at the template's root, not from one deeper
        // down. A template without it there would be entered in the price list at 0.
        if (!unit.tpl->root().GetComponent<Movement>())
            c.Fail("_prefabs", unit.path + " has no Movement at its root");
    }
    // Only the root's direct children are looked at, which is the same walk SpawnLevelArmy makes.
    // A child without a Movement would be put into the scene there but left out of Team2Stats, so
    // it would stand among the enemies without counting as one.
    auto checkArmy = [&c](const engine::TemplateRef& army, const char* field) {
        if (!army) c.Fail(field, "needs a level template");
        for (const auto& child : army.tpl->root().children())
            if (!child->GetComponent<Movement>())
                c.Fail(field, army.path + ": the unit '" + child->name + "' has no Movement");
    };
    for (const engine::TemplateRef& level : b.levelPrefabs) checkArmy(level, "levelPrefabs");
    // The test army may be left unset and is checked only when it is there. SpawnLevelArmy uses it
    // when isTesting is on, and puts down no army if it is empty.
    if (b.levelTest) checkArmy(b.levelTest, "levelTest");
    if (!b.cam) c.Fail("cam", "the battle needs its camera");
    // Start takes cameraScript from the camera's own entity, so a FreeCam elsewhere in the scene
    // would not be found.
    if (!b.cam->entity().GetComponent<FreeCam>()) c.Fail("cam", "the camera has no FreeCam");
    // The panels and labels every battle screen shows: a scene without one would fail mid-game.
    const std::pair<const char*, bool> screens[] = {
        {"topParent", bool(b.topParent)},
        {"botParent", bool(b.botParent)},
        {"endTopParent", bool(b.endTopParent)},
        {"endBotParent", bool(b.endBotParent)},
        {"currMoneyText", bool(b.currMoneyText)},
        {"levelText", bool(b.levelText)},
        {"resultText", bool(b.resultText)},
        {"informationText", bool(b.informationText)},
        {"continueText", bool(b.continueText)},
        {"finalMiddle", bool(b.finalMiddle)},
        {"finaltitleBotParent", bool(b.finaltitleBotParent)},
        {"finalText", bool(b.finalText)},
        {"buttonContinue", bool(b.buttonContinue)},
        {"backtoPlan", bool(b.backtoPlan)},
        {"buttonEscape", bool(b.buttonEscape)},
        {"areYouSurePanel", bool(b.areYouSurePanel)},
        {"PlaceAreaBlue", bool(b.PlaceAreaBlue)},
        {"PlaceAreaRed", bool(b.PlaceAreaRed)},
        {"camStart", bool(b.camStart)},
        {"_team1Parent", bool(b._team1Parent)},
        {"_team2Parent", bool(b._team2Parent)},
    };
    for (const auto& [field, present] : screens)
        if (!present) c.Fail(field, "the battle screen needs it");
    // Every level of the money table must have its army.
    if (b.levelPrefabs.size() < b.LevelCount())
        c.Fail("levelPrefabs", "has " + std::to_string(b.levelPrefabs.size()) +
                                   " levels; the money table has " +
                                   std::to_string(b.LevelCount()));
}

}  // namespace

RAGTAG_REGISTER(BattleSystem);
// References and tuning values are registered as field, state that the code works out or changes
// while running as runtime, and the callable actions as op. The strings repeat the member names,
// and CheckContent reports its failures under the same strings, so a renamed field has to change
// in both places. The bookkeeping of a fresh start (planAfresh, retryArmy, removedInPlanning and
// the afresh values) is not registered.
void BattleSystem::Reflect(engine::ComponentBuilder<BattleSystem>& r) {
    r.runtime("Team1Stats", &BattleSystem::Team1Stats)
        .runtime("Team2Stats", &BattleSystem::Team2Stats)
        .runtime("team1Dictionary", &BattleSystem::team1Dictionary)
        .runtime("team2Dictionary", &BattleSystem::team2Dictionary)
        .field("_team1Parent", &BattleSystem::_team1Parent)
        .field("_team2Parent", &BattleSystem::_team2Parent)
        .runtime("IsRoundFinished", &BattleSystem::IsRoundFinished)
        .runtime("decidedRounds", &BattleSystem::decidedRounds)
        .runtime("IsWin", &BattleSystem::IsWin)
        .runtime("isPlacing", &BattleSystem::isPlacing)
        .field("_prefabs", &BattleSystem::_prefabs)
        .field("currentPlaceableObject", &BattleSystem::currentPlaceableObject)
        .field("placementGhost", &BattleSystem::placementGhost)
        .field("placementHint", &BattleSystem::placementHint)
        .field("deleteModeTint", &BattleSystem::deleteModeTint)
        .field("armyWorthText", &BattleSystem::armyWorthText)
        .field("enemyWorthText", &BattleSystem::enemyWorthText)
        .field("paintGap", &BattleSystem::paintGap)
        .runtime("stroking", &BattleSystem::stroking)
        .runtime("chosenObject", &BattleSystem::chosenObject)
        .field("PlaceAreaBlue", &BattleSystem::PlaceAreaBlue)
        .field("PlaceAreaRed", &BattleSystem::PlaceAreaRed)
        .field("_layerMask", &BattleSystem::_layerMask)
        .field("cam", &BattleSystem::cam)
        .field("cameraDataUniversal", &BattleSystem::cameraDataUniversal)
        .field("pp", &BattleSystem::pp)
        .field("camStart", &BattleSystem::camStart)
        .runtime("originalCamPos", &BattleSystem::originalCamPos)
        .runtime("originalCamRot", &BattleSystem::originalCamRot)
        .runtime("cameraScript", &BattleSystem::cameraScript)
        .field("levelPrefabs", &BattleSystem::levelPrefabs)
        .field("topParent", &BattleSystem::topParent)
        .field("botParent", &BattleSystem::botParent)
        .field("endTopParent", &BattleSystem::endTopParent)
        .field("endBotParent", &BattleSystem::endBotParent)
        .field("currMoneyText", &BattleSystem::currMoneyText)
        .field("resultText", &BattleSystem::resultText)
        .field("informationText", &BattleSystem::informationText)
        .field("continueText", &BattleSystem::continueText)
        .field("levelText", &BattleSystem::levelText)
        .runtime("isAnimatingInformation", &BattleSystem::isAnimatingInformation)
        .field("finalMiddle", &BattleSystem::finalMiddle)
        .field("finaltitleBotParent", &BattleSystem::finaltitleBotParent)
        .field("finalText", &BattleSystem::finalText)
        .field("gap", &BattleSystem::gap)
        .field("portraitGap", &BattleSystem::portraitGap)
        .field("animationDuration", &BattleSystem::animationDuration)
        .runtime("originalTopParent", &BattleSystem::originalTopParent)
        .runtime("originalBotParent", &BattleSystem::originalBotParent)
        .field("isTesting", &BattleSystem::isTesting)
        .field("levelTest", &BattleSystem::levelTest)
        .runtime("counterTeam1", &BattleSystem::counterTeam1)
        .runtime("counterTeam2", &BattleSystem::counterTeam2)
        .runtime("maximumCounterTeam1", &BattleSystem::maximumCounterTeam1)
        .runtime("maximumCounterTeam2", &BattleSystem::maximumCounterTeam2)
        .field("cheatText", &BattleSystem::cheatText)
        .runtime("cheatCounter", &BattleSystem::cheatCounter)
        .field("joystickMoveGame", &BattleSystem::joystickMoveGame)
        .field("joystickMovePlan", &BattleSystem::joystickMovePlan)
        .field("joystickRotate", &BattleSystem::joystickRotate)
        .field("zoomInButton", &BattleSystem::zoomInButton)
        .field("zoomOutButton", &BattleSystem::zoomOutButton)
        .field("zoomParentButton", &BattleSystem::zoomParentButton)
        .runtime("zoomPosY", &BattleSystem::zoomPosY)
        .runtime("IsDeleteMode", &BattleSystem::IsDeleteMode)
        .runtime("IsChecking", &BattleSystem::IsChecking)
        .field("buttonMove", &BattleSystem::buttonMove)
        .field("undoSpawnButton", &BattleSystem::undoSpawnButton)
        .field("buttonContinue", &BattleSystem::buttonContinue)
        .field("backtoPlan", &BattleSystem::backtoPlan)
        .field("buttonEscape", &BattleSystem::buttonEscape)
        .field("buttonRetry", &BattleSystem::buttonRetry)
        .field("statsButton", &BattleSystem::statsButton)
        .field("statsPanel", &BattleSystem::statsPanel)
        .field("blueFiguresText", &BattleSystem::blueFiguresText)
        .field("redFiguresText", &BattleSystem::redFiguresText)
        .field("blueTableText", &BattleSystem::blueTableText)
        .field("redTableText", &BattleSystem::redTableText)
        .runtime("tallies", &BattleSystem::tallies)
        .runtime("escapePosY", &BattleSystem::escapePosY)
        .runtime("backtoPlanPosY", &BattleSystem::backtoPlanPosY)
        .runtime("IsChangeToJalan", &BattleSystem::IsChangeToJalan)
        .runtime("IsChangeToRumah", &BattleSystem::IsChangeToRumah)
        .runtime("IsChangeToNight", &BattleSystem::IsChangeToNight)
        .runtime("currIndex", &BattleSystem::currIndex)
        .runtime("currMoney", &BattleSystem::currMoney)
        .field("levelMoney", &BattleSystem::levelMoney)
        .runtime("prices", &BattleSystem::prices)
        .field("endlessResultText", &BattleSystem::endlessResultText)
        .field("beatHighscore", &BattleSystem::beatHighscore)
        .field("beatHighscoreText", &BattleSystem::beatHighscoreText)
        .field("blockerEndless", &BattleSystem::blockerEndless)
        .field("endlessLosePanel", &BattleSystem::endlessLosePanel)
        .field("areYouSurePanel", &BattleSystem::areYouSurePanel)
        .field("areYouSureBlocker", &BattleSystem::areYouSureBlocker)
        .field("startSpawn", &BattleSystem::startSpawn)
        .field("spawnGapX", &BattleSystem::spawnGapX)
        .field("maxColumnSpawn", &BattleSystem::maxColumnSpawn)
        .field("spawnGapZ", &BattleSystem::spawnGapZ)
        .field("maxRowSpawn", &BattleSystem::maxRowSpawn)
        .runtime("hasWatchedAd", &BattleSystem::hasWatchedAd)
        .runtime("endlessUnits", &BattleSystem::endlessUnits)
        .runtime("roundMoney", &BattleSystem::roundMoney)
        .runtime("spawnUnitMoney", &BattleSystem::spawnUnitMoney)
        .runtime("round", &BattleSystem::round)
        .runtime("lastArmy", &BattleSystem::lastArmy)
        .runtime("lastRoundMoney", &BattleSystem::lastRoundMoney)
        .field("continueEndlessPanel", &BattleSystem::continueEndlessPanel)
        .field("continueEndlessBlocker", &BattleSystem::continueEndlessBlocker)
        .op("Restart", &BattleSystem::Restart)
        .op("SetCurrentPlaceableObject", &BattleSystem::SetCurrentPlaceableObject)
        .op("UndoSpawn", &BattleSystem::UndoSpawn)
        .op("ClearAllUnits", &BattleSystem::ClearAllUnits)
        .op("RetryWithArmy", &BattleSystem::RetryWithArmy)
        .op("ToggleStats", &BattleSystem::ToggleStats)
        .op("StartGame", &BattleSystem::StartGame)
        .op("Continue", &BattleSystem::Continue)
        .op("MoveCamera", &BattleSystem::MoveCamera)
        .op("ReturnToPlan", &BattleSystem::ReturnToPlan)
        .op("EscapeMobile", &BattleSystem::EscapeMobile)
        .op("ConfirmEscape", &BattleSystem::ConfirmEscape)
        .op("CancelEscape", &BattleSystem::CancelEscape)
        .op("Home", &BattleSystem::Home)
        .op("OpenVeko", &BattleSystem::OpenVeko)
        .op("ConfirmContinue", &BattleSystem::ConfirmContinue)
        .op("CancelContinue", &BattleSystem::CancelContinue)
        .op("GiveSecondChance", &BattleSystem::GiveSecondChance)
        .op("ShowEndlessResult", &BattleSystem::ShowEndlessResult)
        .op("RetryEndless", &BattleSystem::RetryEndless)
        .op("Cheat", &BattleSystem::Cheat)
        // Tools only ever find the controller of the loaded battle scene; none outside one.
        .instance(&BattleSystem::Find)
        .check(&CheckContent);
}

void BattleSystem::Awake() {
    SetActive(pp, false);
    // Custom units join the roster here because Start walks _prefabs to build the price list.
    // Joined before that, they get their prices in the same pass and at the same index as their
    // roster entry.
    if (Database::Instance()->IsSandbox) JoinCustomUnits();
}

// The order matters throughout: home heights are read before the panels are moved to their hidden
// places, the scene's camera pose is kept before the camera jumps to camStart, and the prices and
// the round are filled in before endless mode is set up. Restart comes last because it slides
// panels to those heights and flies the camera to a pose that falls back on the kept one.
void BattleSystem::Start() {
    Database* db = Database::Instance();

    SetActive(buttonContinue, false);
    SetActive(buttonRetry, false);
    SetActive(statsButton, false);
    SetActive(statsPanel, false);

    // These heights have to be read while the elements still stand where the scene put them. After
    // the hiding slides below, the hidden place would be taken for home, and each later slide
    // would start from a wrong figure.
    zoomPosY = LocalY(zoomParentButton);
    backtoPlanPosY = LocalY(backtoPlan);
    escapePosY = LocalY(buttonEscape);

    SetText(finalText, "Click the screen to restart!");
    SetText(continueText, "Click the screen to continue!");

    SetActive(joystickMoveGame, false);
    SetActive(joystickMovePlan, false);
    SetActive(joystickRotate, false);
    SetActive(undoSpawnButton, true);

    cameraScript = cam ? cam->entity().GetComponent<FreeCam>() : nullptr;

    // Quality 0 turns off both antialiasing and post-processing, 1 gives FXAA without
    // post-processing, and any other value gives FXAA with it.
    if (engine::Camera* settings = cameraDataUniversal.get()) {
        if (db->GraphicsQuality == 0) {
            settings->antialiasing = engine::AntialiasingMode::None;
            settings->renderPostProcessing = false;
        } else {
            settings->antialiasing = engine::AntialiasingMode::FXAA;
            settings->renderPostProcessing = db->GraphicsQuality != 1;
        }
    }

    // The player's control stays off until CameraArrived turns it on at the end of the opening
    // flight. Otherwise the control and the flight's tweens could both move the same transform.
    if (cameraScript) {
        cameraScript->setEnabled(false);
        cameraScript->isPlanning = true;
    }

    if (cam) {
        engine::Transform& camera = cam->transform();
        // The pose is kept before the camera is put at camStart, since FlyCameraHome uses it as
        // the destination when no planning pose can be framed. Only the position changes here, so
        // the flight starts with the scene's own rotation.
        originalCamPos = camera.position();
        originalCamRot = camera.eulerAngles();
        if (camStart) camera.setPosition(camStart->transform().position());
    }

    originalTopParent = LocalY(topParent);
    originalBotParent = LocalY(botParent);

    // The result panels have no home height of their own: they are hidden relative to the planning
    // bars, whose heights they share. With a gap of 350 and a top bar at home at 100, both top
    // panels wait at 450.
    SlideY(endTopParent, HiddenAbove(originalTopParent), 0);
    SlideY(endBotParent, HiddenBelow(originalBotParent), 0);
    SlideY(topParent, HiddenAbove(originalTopParent), 0);
    SlideY(botParent, HiddenBelow(originalBotParent), 0);
    ScaleTo(finalMiddle, 0, 0, Ease::OutQuad);
    SlideY(finaltitleBotParent, HiddenBelow(originalBotParent), 0);
    SlideY(zoomParentButton, HiddenBelow(zoomPosY), 0);
    SlideY(backtoPlan, HiddenBelow(backtoPlanPosY), 0);
    SlideY(buttonEscape, HiddenAbove(escapePosY), 0);

    isAnimatingInformation = false;
    if (informationText) informationText->transform().setLocalScale(engine::Vec3::zero());

    isPlacing = true;
    SetActive(PlaceAreaBlue, true);
    // The red area is open only in sandbox, where the player places both sides. In the other modes
    // the red army comes from the level or from the endless run.
    SetActive(PlaceAreaRed, db->IsSandbox);

    SlideY(topParent, originalTopParent, animationDuration);
    SlideY(botParent, originalBotParent, animationDuration);

    SetActive(continueEndlessBlocker, false);
    ScaleTo(continueEndlessPanel, 0, 0, Ease::OutCubic);
    SetActive(areYouSureBlocker, false);
    ScaleTo(areYouSurePanel, 0, 0, Ease::OutCubic);
    if (blockerEndless) Tweens::Fade(*blockerEndless, 0, 0);
    ScaleTo(endlessLosePanel, 0, 0, Ease::OutQuad);

    round = db->currentRound;

    prices.clear();
    // One price is pushed for each roster entry, with 0 for an empty one, so that prices[i] keeps
    // matching _prefabs[i]. Skipping an entry would shift the price of all units after it.
    for (const engine::TemplateRef& unit : _prefabs) {
        const Movement* stats = unit ? unit.tpl->root().GetComponent<Movement>() : nullptr;
        prices.push_back(stats ? stats->price : 0);
    }

    if (db->IsEndless) InitializeEndless();

    Restart();
}

// Start uses this for the first planning, and later returns to planning pass through it too. It
// clears both armies, decides whether the red army is made now or left to StartPlanningAfresh,
// sends the camera and the planning bars home, and resets the round's flags.
void BattleSystem::Restart() {
    Database* db = Database::Instance();

    if (!Team1Stats.empty()) {
        // A unit may already have been destroyed while its entry is still in the list, so each
        // reference is tested before its entity is used.
        for (const Ref<Movement>& unit : Team1Stats)
            if (unit) engine::Destroy(&unit->entity());
        Team1Stats.clear();
    }

    // A campaign army hangs under one parent, so destroying that parent takes its units along and
    // the list only needs emptying. Sandbox and endless units are destroyed one by one instead,
    // and _team2Parent is left standing.
    if (!db->IsSandbox && !db->IsEndless) {
        if (_team2Parent) engine::Destroy(_team2Parent.get());
        if (!Team2Stats.empty()) Team2Stats.clear();
    } else {
        for (const Ref<Movement>& unit : Team2Stats)
            if (unit) engine::Destroy(&unit->entity());
        Team2Stats.clear();
    }
    // These belong to the planning that has just been left. Because retryArmy is emptied here, an
    // army that is to be placed again must be handed over after Restart, not before. The -1 stands
    // until StartPlanningAfresh writes its frame number.
    removedInPlanning.clear();
    retryArmy.clear();
    afreshOnFrame = -1;
    // A scene that has held a round keeps its history (the physics above all) until the
    // next planning frame starts it afresh; an endless round's army always comes then, from
    // the run's state at that moment, which a replay can put back.
    planAfresh = heldRound || db->IsEndless;

    SetActive(PlaceAreaBlue, true);
    SetActive(PlaceAreaRed, db->IsSandbox);
    HideFigures();

    // The flight takes a second, so its end finds isPlacing already set to true further down, and
    // CameraArrived hands the camera over in planning mode.
    FlyCameraHome();

    SlideY(topParent, originalTopParent, animationDuration);
    SlideY(botParent, originalBotParent, animationDuration);

    if (db->IsSandbox) {
        // Placing a unit is not paid for in sandbox, so this sum does not limit the armies and the
        // label shows a word in place of a figure.
        currMoney = 10000;
        SetText(currMoneyText, "SULTAN");
        SetText(levelText, "Sandbox");
    } else if (db->IsEndless) {
        // SetUpEndless comes with the fresh start.
    } else {
        const int level = db->continueLevel;
        // The menu only opens levels that exist; a level outside the tables keeps the money
        // and spawns no army rather than reading past them.
        const bool known = level >= 0 && static_cast<std::size_t>(level) < levelMoney.size();
        // The index is converted to an unsigned type only after the test for a negative level,
        // which would otherwise turn into a huge number. With the default table, level 3 gives
        // 1500 to both currMoney and roundMoney, while level 25 is just past the 25 entries and
        // leaves both as they were.
        if (known) currMoney = roundMoney = levelMoney[static_cast<std::size_t>(level)];
        SetText(currMoneyText, engine::FormatFloat(currMoney));
        // Levels count from 0 inside and from 1 on the label, so level 3 reads "Level 4". The
        // value is widened before the addition so that the largest int cannot overflow.
        SetText(levelText, "Level " + std::to_string(static_cast<long long>(level) + 1));
        // Before the scene has held a round, the army is put down at once. When a fresh start is
        // owed, StartPlanningAfresh makes it instead, after the physics has been started afresh.
        if (!planAfresh) SpawnLevelArmy();
    }

    isPlacing = true;
    // decidedRounds is not reset along with these flags, because it counts over the whole life of
    // the scene.
    IsRoundFinished = false;
    IsWin = false;

    SetActive(joystickMovePlan, false);
    SetActive(joystickMoveGame, false);
    SetActive(joystickRotate, false);

    SlideY(zoomParentButton, HiddenBelow(zoomPosY), animationDuration);
    SlideY(buttonEscape, HiddenAbove(escapePosY), animationDuration);
}

// Adds the army without removing an earlier one, so a caller has to destroy _team2Parent and empty
// Team2Stats first, as Restart and StartPlanningAfresh do. Otherwise the old units would stay in
// the list beside the new ones.
void BattleSystem::SpawnLevelArmy() {
    const int level = Database::Instance()->continueLevel;
    const bool known = level >= 0 && static_cast<std::size_t>(level) < levelMoney.size();
    engine::TemplateRef army;
    // The test army wins whatever the level is, even one outside the tables. Without it the level
    // must lie inside both the money table and levelPrefabs, whose sizes are set separately.
    if (isTesting)
        army = levelTest;
    else if (known && static_cast<std::size_t>(level) < levelPrefabs.size())
        army = levelPrefabs[static_cast<std::size_t>(level)];
    if (!army) return;
    const Entity& stored = army.tpl->root();
    // The stored root's own local position and rotation are passed on, so the army stands where
    // its template was laid out.
    Entity* enemies = engine::Instantiate(*army.tpl, stored.transform().localPosition(),
                                          stored.transform().localRotation());
    _team2Parent = enemies;
    for (const auto& child : enemies->children()) {
        Movement* unit = child->GetComponent<Movement>();
        // Such a child stays in the scene under the army's parent but gets no team and is not
        // listed as an enemy.
        if (!unit) continue;
        Team2Stats.push_back(unit);
        unit->currTeam = Teams::Team2;
        unit->ChangeColour();
    }
}

// The steps run in a fixed order: the random state is noted, the physics is started afresh, and
// only then is a red army made. A replay that puts the same random state and run state back before
// calling this gets the same starting point.
void BattleSystem::StartPlanningAfresh() {
    Database* db = Database::Instance();
    // Cleared at once, so the debt that Restart left is paid by a single fresh start.
    planAfresh = false;
    afreshOnFrame = engine::World::Current().time().simulatedFrames;
    // The generator is held by reference, so its two numbers have to be copied here, before the
    // making of an army can draw from it and move it on.
    const engine::RandomGenerator& random = engine::Random::Generator();
    afreshRandomState = random.state();
    afreshRandomIncrement = random.increment();
    // Back to the defaults first, so that a sandbox or campaign planning does not keep the carry
    // of an earlier endless one.
    afreshEndless = {};
    engine::Physics::StartAfresh();
    // Sandbox makes no red army of its own: the player places it, so only the physics and the
    // noted values are renewed.
    if (db->IsSandbox) return;
    // The mode's own red army, made now: one made earlier (a replay's scene puts the level's
    // down as it loads) goes.
    if (!db->IsEndless) {
        if (_team2Parent) engine::Destroy(_team2Parent.get());
        Team2Stats.clear();
        SpawnLevelArmy();
        return;
    }
    // Endless units are destroyed singly, as in Restart, since they are tracked through the team
    // list and not through one army parent.
    for (const Ref<Movement>& unit : Team2Stats)
        if (unit) engine::Destroy(&unit->entity());
    Team2Stats.clear();
    // Taken before SetUpEndless runs, so it holds what the set-up started from and not what it
    // left behind. A run in round 3 with 120 left over and no second chance used is kept as 3, 120
    // and false.
    afreshEndless = {round, currMoney, hasWatchedAd};
    SetUpEndless();
}

// Puts back the three values that StartPlanningAfresh copies into afreshEndless. It must run
// before that call, because the army is made from them there. The random state is not part of the
// carry and has to be restored separately.
void BattleSystem::RestoreEndlessCarry(const EndlessCarry& carry) {
    round = carry.round;
    currMoney = carry.money;
    hasWatchedAd = carry.continued;
}

void BattleSystem::FlyCameraHome() {
    if (!cam) return;
    engine::Transform& camera = cam->transform();
    // Home is where both placement areas fill this screen; the scene's pose without them.
    engine::Vec3 home = originalCamPos, homeRotation = originalCamRot;
    // The answer is not needed: home already holds the scene's pose, which remains the destination
    // when there are no areas to frame.
    if (BattleCamera* framing = cam->entity().GetComponent<BattleCamera>())
        framing->PlanningPose(&home, &homeRotation);
    // Both tweens last one second with the same easing, so the camera stops moving and turning
    // together, and one completion, on the rotation, is enough to mark the arrival.
    Tweens::Move(camera, home, 1).SetEase(Ease::OutQuad);
    // The completion runs up to a second later, when the scene and its controller may be gone. The
    // reference is tested then, where a captured plain pointer would dangle.
    Ref<BattleSystem> self(this);
    Tweens::Rotate(camera, homeRotation, 1).SetEase(Ease::OutQuad).OnComplete([self] {
        if (self) self->CameraArrived();
    });
}

// Three outcomes are possible: in planning the control goes on in planning mode, in a running
// battle it goes on with its mode untouched, and after a decided round or behind the open question
// it stays off.
void BattleSystem::CameraArrived() {
    if (!cameraScript) return;
    // A completion may land after a later Restart began another flight, or after the player
    // started the battle while the camera was still on its way: it hands the camera over in
    // the mode of the phase it lands in, and never turns a battle camera back to planning.
    if (isPlacing) {
        cameraScript->setEnabled(true);
        cameraScript->isPlanning = true;
        return;
    }
    // A decided round and the open leave-battle question keep the control off; whoever
    // closes them hands it back.
    if (IsRoundFinished || (areYouSureBlocker && areYouSureBlocker->activeInHierarchy())) return;
    // isPlanning is left alone here. If the battle began half a second into the flight, the mode
    // set for the battle stands when the flight ends.
    cameraScript->setEnabled(true);
}

// The orientation is looked up at each call, so a turned screen counts from the next slide on.
// With the defaults, a panel at home at 100 hides above at 450 in landscape and at 1500 in
// portrait. The larger of the two gaps is taken in portrait, so a small portraitGap cannot make
// the slide shorter than gap.
float BattleSystem::SlideGap() const {
    return engine::Canvas::IsPortrait() ? std::max(gap, portraitGap) : gap;
}

// The target is a fixed local height and not a distance, so repeating a slide or starting it
// halfway through another still aims at the same place.
void BattleSystem::SlideY(const Ref<Entity>& element, float y, float duration) {
    if (!element) return;
    Tweens::LocalMoveY(element->transform(), y, duration).SetEase(Ease::OutQuad);
}

void BattleSystem::ScaleTo(const Ref<Entity>& element, float scale, float duration, Ease ease) {
    if (!element) return;
    Tweens::Scale(element->transform(), scale, duration).SetEase(ease);
}

// A missing element must not hold up the steps that wait for the animation, so done runs
// immediately in that case, before this call returns. It has to be a callable function: calling an
// empty std::function throws.
void BattleSystem::ScaleTo(const Ref<Entity>& element, float scale, float duration, Ease ease,
                           std::function<void()> done) {
    if (!element) return done();
    Tweens::Scale(element->transform(), scale, duration).SetEase(ease).OnComplete(std::move(done));
}

}  // namespace game
