#pragma once
// The battle controller: one in every battle scene. It owns the two armies, the money, the
// planning and result panels, placement, the units' target queries, the start and judging of
// a round, the battle messages, endless mode and the bonus money. One header holds its whole
// record; each concern has its own source file (BattleSetup.cpp, Messages.cpp, ...).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "game/ads/ExternalManager.h"
#include "game/battle/CustomUnits.h"
#include "game/battle/FreeCam.h"
#include "game/battle/RoundStats.h"
#include "game/battle/Setups.h"
#include "game/services/Singleton.h"
#include "game/units/BattleRules.h"
#include "game/units/Movement.h"

namespace game {

// One entry of a lookup table from a placed unit's root entity to its record.
struct PlacedUnit {
    RAGTAG_RECORD(PlacedUnit)
    engine::Ref<engine::Entity> unit;
    engine::Ref<Movement> stats;
    int rosterIndex = -1;     // the unit button it came from
    engine::Vec3 placedAt{};  // where the tap put it, before any battle moved it
    // When it was placed (simulated frames since the world started, and the placement's
    // number in the world), and the random state just before: a replay places it as long
    // before the start as it stood then.
    std::int64_t placedOnFrame = 0, placedNumber = 0;
    std::uint64_t randomState = 0, randomIncrement = 1;
};

// A unit of the army that last went into battle, as the player placed it: enough to place it
// again the same way.
struct RememberedUnit {
    RAGTAG_RECORD(RememberedUnit)
    int rosterIndex = 0;
    Teams team = Teams::Team1;
    engine::Vec3 position{};
};

class BattleSystem : public Singleton<BattleSystem>, public BattleRules {
    RAGTAG_COMPONENT(BattleSystem)
    // The camera's own flying reads the phase (looking round or not).
    friend class BattleCamera;

public:
    // Creation: its own step instead of the shared one, so the controller stays in its scene
    // and dies with it.
    void Awake() override;
    // Scene start, before the first frame.
    void Start() override;

    // Shows a short animated message with its sound unless another one is still growing; the
    // message is then dropped. The durations are factors of animationDuration.
    void AnimateText(std::string _text, float durationShow, float durationClose,
                     std::string _audio);

    // Placement and money (Placement.cpp): the unit buttons, the delete-mode switch and the
    // clear button.
    void SetCurrentPlaceableObject(int index);
    void UndoSpawn();
    void ClearAllUnits();
    // The result panel's retry: back to planning as Continue does after this round, with the
    // army that went into it placed again (and paid for again) where the player had put it,
    // on the budget that round had. Offered after a lost campaign round and after every
    // sandbox round; otherwise it does nothing.
    void RetryWithArmy();
    bool RetryOffered() const;
    // Sandbox set-ups (SetupPlay.cpp). The armies now placed, blue then red in the order they
    // were placed, each unit at the point its tap put it.
    Setup CurrentSetup() const;
    // Puts a set-up's armies in place of the present ones, as taps would place them, during a
    // sandbox round's planning. False with *error, and the field left as it was, when a unit
    // is not in the roster or stands outside its side's area; the scene is the caller's.
    bool PlaceSetup(const Setup& setup, std::string* error);
    // One unit of a replayed round, placed as a tap puts it; null with *error when its name
    // is not in the roster or the point is outside its side's area.
    Movement* PlaceReplayedUnit(const SetupUnit& unit, bool red, std::string* error);
    // Takes a placed unit away as a tap in delete mode does (the price back outside sandbox);
    // false when it is not one of the placed units.
    bool RemoveReplayedUnit(const Movement* unit);
    // A unit placed and taken away again in this planning: a replay repeats both.
    struct RemovedUnit {
        PlacedUnit placed;
        bool red = false;
        std::int64_t removedOnFrame = 0;  // simulated frames since the world started
    };
    const std::vector<RemovedUnit>& RemovedUnits() const { return removedInPlanning; }
    // The short name and point of a placed unit as a set-up lists it; false for none.
    bool SetupUnitOf(const PlacedUnit& placed, SetupUnit* out, Setup* customs) const;

    // The planning after a round of this scene begins afresh: the physics as new, and the
    // level's or the endless run's red army made at this moment, so that the round plays as
    // it would in a newly loaded scene. Restart asks for it in the next planning frame (and
    // for every endless round, whose army comes from the run); a replay calls it where the
    // recorded round had it, with the run's state and random state put back first.
    void StartPlanningAfresh();
    struct EndlessCarry {
        int round = 0;
        float money = 0;  // left over from the rounds before
        bool continued = false;
        bool operator==(const EndlessCarry& o) const = default;
    };
    // Puts an endless run's state back before a replayed fresh start.
    void RestoreEndlessCarry(const EndlessCarry& carry);
    // Of the last fresh start of this planning: its simulated frame (-1: the planning began
    // with the scene), the random state just before it and the endless run's state then.
    std::int64_t afreshOnFrame = -1;
    std::uint64_t afreshRandomState = 0, afreshRandomIncrement = 1;
    EndlessCarry afreshEndless;
    // The placed units' records, blue then red, in the order CurrentSetup lists them.
    std::vector<PlacedUnit> PlacedUnits() const;
    // The roster's unit names ("Clubber" for "units/Clubber"), in roster order, a deleted
    // unit of the player's own left out.
    std::vector<std::string> RosterNames() const;
    // The roster index of a unit name; -1 when it is not in the roster (or was deleted).
    int RosterIndexOf(const std::string& name) const;
    // Units of the player's own (CustomUnits.h), in the sandbox only: read from the save
    // folder at the scene's creation and put after the game's own in the roster (a bad file
    // is named on stderr and left out). AddCustomUnit puts one in, or in place of the one of
    // its name, and gives its roster index (-1 when it cannot be built).
    void JoinCustomUnits();
    int AddCustomUnit(const CustomUnit& unit);
    // The custom unit at a roster index; null for the game's own and a deleted one.
    const CustomUnit* CustomAt(int index) const;
    // Takes the custom unit of that name out of the roster at once: false, with *why, while
    // units of it stand on the field (they keep the values they were placed with, so they
    // would stand for a unit that is gone). Its index stays its own, unused, so that what
    // names the other entries by index (placed units, the army to retry) keeps naming them;
    // the name added again takes its place again.
    bool RemoveCustomUnit(const std::string& name, std::string* why);
    // Whether the roster entry is there to be chosen and placed (not a deleted unit's).
    bool InRoster(int index) const;
    // The roster's own units' names, those a custom unit may be made from.
    std::vector<std::string> BaseNames() const;
    // The roster index of the chosen unit; -1 while none is chosen.
    int ChosenIndex() const { return chosenObject ? currIndex : -1; }
    float CurrentMoney() const { return currMoney; }  // what the roster can still pay
    // A unit in standby that the battlefield's edge has hidden takes no part in the battle:
    // out of its team's list and the placed units' table, so that the start does not count a
    // unit that can never fight or die (the round could never end). Its money stays spent.
    void ForgetStray(const Movement& unit) override;

    // Round flow (RoundFlow.cpp): the buttons and keys that move the scene between planning,
    // looking around, the battle and the decided round.
    void Update() override;
    void StartGame();
    // A unit reports its own death with its team, before it marks itself dead.
    void IncreaseDeadCounter(Teams _team) override;
    // The round's figures (RoundStats.h): every unit in the fight has a tally from the start.
    void RecordWound(int victim, int by, float amount) override;
    void RecordDeath(int victim, int by) override;
    RoundFigures Figures() const;
    const std::vector<UnitTally>& Tallies() const { return tallies; }
    // The result panel's "Stats" button: the table per kind of unit, shown or hidden.
    void ToggleStats();
    void Continue();
    void MoveCamera();
    void ReturnToPlan();
    void EscapeMobile();
    void ConfirmEscape();
    void CancelEscape();
    void Home();
    void OpenVeko();

    // Endless mode (Endless.cpp): the continue offer's buttons and the advert outcomes the
    // ads coordinator hands over on the main thread, and the result panel's retry.
    void ConfirmContinue();
    void CancelContinue();
    void GiveSecondChance();
    void ShowEndlessResult();
    void RetryEndless();
    // The drawn army on the enemy grid: melee units from column 0 on, the others from the last
    // column back; each column fills from its middle row outwards. `objToSpawn` holds roster
    // records (entries of endlessUnits).
    void SpawnFront(const std::vector<engine::Ref<Movement>>& objToSpawn);

    // Bonus money (Bonus.cpp): the bonus button, and the payment when its advert has ended.
    void Cheat();
    void AddMoney(ExternalManager::AdsCondition condition);

    // ---- Target queries (Targets.cpp) ----------------------------------------------------
    // A unit asks with its own hip body and team; the other team is searched, alive units
    // only, in list order (ties go to the earlier one). Each call copies the team list first,
    // so a list that changes during the query does not disturb it. None when nobody is left.
    Movement* GetClosestTarget(const engine::Rigidbody* _self, Teams _team) const override;
    Movement* GetFurthestTarget(const engine::Rigidbody* _self, Teams _team) const override;
    Movement* GetRandomTarget(Teams _team) const override;
    // Every alive enemy in list order; none (not an empty list) when there is nobody.
    std::optional<std::vector<engine::Ref<Movement>>> GetAllTarget(Teams _team) const override;
    // counterTeam2 for a Team1 unit, counterTeam1 for a Team2 unit.
    int EnemyDeadCount(Teams _team) const override;
    // ---- end of target queries -------------------------------------------------------------

    std::vector<engine::Ref<Movement>> Team1Stats;
    std::vector<engine::Ref<Movement>> Team2Stats;

    // The round's figures, and where the result panel shows them (all optional).
    std::vector<UnitTally> tallies;
    int sideKills[2] = {0, 0};
    float fightStartedAt = 0, decidedAt = -1;  // Time::time() of the start and the decision
    engine::Ref<engine::Label> blueFiguresText, redFiguresText, blueTableText, redTableText;
    engine::Ref<engine::Entity> statsButton, statsPanel;

private:
    std::vector<PlacedUnit> team1Dictionary;
    std::vector<PlacedUnit> team2Dictionary;

public:
    engine::Ref<engine::Entity> _team1Parent;
    engine::Ref<engine::Entity> _team2Parent;
    bool IsRoundFinished = false;
    // How many rounds this scene has decided (won, lost or given up): a count that observers
    // outside the game can poll each frame, where IsRoundFinished may rise and fall in one.
    int decidedRounds = 0;

private:
    bool IsWin = false;

public:
    bool isPlacing = true;
    std::vector<engine::TemplateRef> _prefabs;  // the roster, indexed by the unit buttons
    engine::Ref<engine::Entity> currentPlaceableObject;
    // Placement feedback (all optional in content): a translucent box of the chosen unit's
    // size that follows the pointer, green where it can stand and red where it cannot (its
    // material's name says which), the line above the roster that says why, the red backing
    // of the planning bar in delete mode, and both armies' worth in the top bar.
    engine::Ref<engine::MeshRenderer> placementGhost;
    engine::Ref<engine::Label> placementHint;
    engine::Ref<engine::Entity> deleteModeTint;
    engine::Ref<engine::Label> armyWorthText;
    engine::Ref<engine::Label> enemyWorthText;
    float paintGap = 0.4f;  // metres between the footprints of two units a drag paints

private:
    engine::TemplateRef chosenObject;
    // The stroke of a held pointer that began outside the interface: it paints the chosen
    // unit at its spacing until the pointer is lifted or the money runs out.
    bool stroking = false;
    bool strokeStopped = false;
    bool strokeHasLast = false;
    engine::Vec3 strokeLast;
    engine::Ref<engine::Entity> justPlaced;  // the last unit placed, while the pointer stays on it
    engine::Color undoButtonColour;
    bool undoButtonColourKnown = false;
    engine::Material markerMaterial;
    bool markerMaterialKnown = false;

public:
    engine::Ref<engine::Entity> PlaceAreaBlue;
    engine::Ref<engine::Entity> PlaceAreaRed;
    int _layerMask = engine::kAllLayers;
    engine::Ref<engine::Camera> cam;
    // The camera's render settings live on the Camera itself, so this names a camera
    // (normally the same one as cam).
    engine::Ref<engine::Camera> cameraDataUniversal;
    engine::Ref<engine::Entity> pp;
    engine::Ref<engine::Entity> camStart;

private:
    engine::Vec3 originalCamPos{0, 24, -23};
    engine::Vec3 originalCamRot{60, 0, 0};
    engine::Ref<FreeCam> cameraScript;

public:
    std::vector<engine::TemplateRef> levelPrefabs;  // one enemy army per campaign level
    engine::Ref<engine::Entity> topParent;
    engine::Ref<engine::Entity> botParent;
    engine::Ref<engine::Entity> endTopParent;
    engine::Ref<engine::Entity> endBotParent;
    engine::Ref<engine::Label> currMoneyText;
    engine::Ref<engine::Label> resultText;
    engine::Ref<engine::Label> informationText;
    engine::Ref<engine::Label> continueText;
    engine::Ref<engine::Label> levelText;

private:
    bool isAnimatingInformation = false;

public:
    engine::Ref<engine::Entity> finalMiddle;
    engine::Ref<engine::Entity> finaltitleBotParent;
    engine::Ref<engine::Label> finalText;
    float gap = 350;  // slide distance of every sliding panel
    // In portrait the planning bar is taller than `gap`: panels slide this far there instead.
    float portraitGap = 1400;

private:
    float animationDuration = 0.75f;
    float originalTopParent = 0;
    float originalBotParent = 0;

public:
    bool isTesting = false;
    engine::TemplateRef levelTest;
    int counterTeam1 = 0;
    int counterTeam2 = 0;

private:
    int maximumCounterTeam1 = 0;
    int maximumCounterTeam2 = 0;

public:
    engine::Ref<engine::Label> cheatText;

private:
    int cheatCounter = 0;

public:
    static constexpr int MAXIMUM_CHEAT_NORMAL = 2;
    static constexpr int MAXIMUM_CHEAT_ENDLESS = 1;

    engine::Ref<engine::Entity> joystickMoveGame;
    engine::Ref<engine::Entity> joystickMovePlan;
    engine::Ref<engine::Entity> joystickRotate;
    engine::Ref<engine::Entity> zoomInButton;
    engine::Ref<engine::Entity> zoomOutButton;
    engine::Ref<engine::Entity> zoomParentButton;

private:
    float zoomPosY = 0;
    bool IsDeleteMode = false;
    bool IsChecking = false;

public:
    engine::Ref<engine::Entity> buttonMove;
    engine::Ref<engine::Entity> undoSpawnButton;
    engine::Ref<engine::Entity> buttonContinue;
    engine::Ref<engine::Entity> backtoPlan;
    engine::Ref<engine::Entity> buttonEscape;
    engine::Ref<engine::Entity> buttonRetry;  // beside buttonContinue; optional

private:
    float escapePosY = 0;
    float backtoPlanPosY = 0;
    bool IsChangeToJalan = false;
    bool IsChangeToRumah = false;
    bool IsChangeToNight = false;
    int currIndex = 0;
    float currMoney = 0;
    std::array<float, 25> levelMoney{650,  950,  1250, 1500, 1650,  1920, 2000, 2600, 2910,
                                     3790, 5600, 7800, 5300, 4300,  4800, 6750, 8200, 4300,
                                     6740, 5270, 4600, 3400, 11400, 3900, 5700};
    std::vector<float> prices;  // prices[i] is the price of roster template i
    std::size_t ownRoster = 0;  // the game's own units, before the custom ones (0: not yet)
    std::vector<CustomUnit> customRoster;  // roster entries ownRoster and on
    std::vector<char> customDeleted;       // per customRoster entry: deleted in the workshop

public:
    engine::Ref<engine::Label> endlessResultText;
    engine::Ref<engine::Entity> beatHighscore;
    engine::Ref<engine::Label> beatHighscoreText;  // the badge's words: "New best!" and the round
    engine::Ref<engine::CanvasGroup> blockerEndless;
    engine::Ref<engine::Entity> endlessLosePanel;
    engine::Ref<engine::Entity> areYouSurePanel;
    engine::Ref<engine::Entity> areYouSureBlocker;
    engine::Ref<engine::Entity> startSpawn;
    float spawnGapX = 3;
    int maxColumnSpawn = 7;
    float spawnGapZ = 3.5f;
    int maxRowSpawn = 9;

private:
    bool hasWatchedAd = false;
    std::vector<engine::Ref<Movement>> endlessUnits;
    float roundMoney = 0;
    float spawnUnitMoney = 0;
    int round = 0;
    // The army and the planning budget of the round last started (RememberArmy).
    std::vector<RememberedUnit> lastArmy;
    float lastRoundMoney = 0;
    // Whether this scene has started a round, a fresh start is owed to the coming planning,
    // and a retried army waits to be placed in it.
    bool heldRound = false, planAfresh = false;
    std::vector<RememberedUnit> retryArmy;
    std::vector<RemovedUnit> removedInPlanning;
    // The campaign level's own red army, as Restart puts it down.
    void SpawnLevelArmy();

public:
    static constexpr int MAXIMUM_INCREMENT_ROUND = 40;
    // Campaign levels: one money table entry and one red army each.
    std::size_t LevelCount() const { return levelMoney.size(); }
    static constexpr float START_MONEY = 750;
    static constexpr float ROUND_MONEY_INCREMENT = 250;
    static constexpr float ROUND_MONEY_DISADVANTAGE = 50;

    engine::Ref<engine::Entity> continueEndlessPanel;
    engine::Ref<engine::Entity> continueEndlessBlocker;

private:
    void PlacingObject();
    // What the ghost and the line above the roster show for the pointer's hit; the planning
    // screen's marks (delete mode, army worth); both hidden when the planning ends.
    void ShowGhost(engine::Entity* struck, engine::Vec3 where, bool onArea);
    void ShowPlanningMarks();
    void HidePlacementFeedback();
    // The marker turns red where a tap would place nothing.
    void TintMarker(bool refused);
    float UnitSpacing() const;
    bool IsPointerOverUIObject() const;
    void RemovePlaced(std::vector<PlacedUnit>& table, std::vector<engine::Ref<Movement>>& team,
                      std::size_t entry);
    void ShowMoney();
    // A copy of roster unit `index` at `where` on `side`, as a tap in that side's area makes
    // it: paid for outside sandbox ("Not enough money" and none when it is not covered),
    // entered into its table and team list. `announce` plays the placement sound.
    Movement* PlaceRosterUnit(int index, Teams side, engine::Vec3 where, bool announce = true);
    // What StartGame takes into battle, for RetryWithArmy.
    void RememberArmy();

    static void ChangeChildTag(const std::vector<engine::Ref<Movement>>& obj,
                               const std::string& teamName);
    static void SetUpCharacterStats(const std::vector<engine::Ref<Movement>>& parent, Teams team);
    void CheckingRound();
    void ShowResultPanel();
    void HideBattleSticks();
    // The figures: tallies opened at the start, written on the result panel at its end.
    void StartTallies();
    void ShowFigures();
    // Off again when planning comes back: each side's figures sit on a panel of their own.
    void HideFigures();
    void SurrenderRound();
    void ShowCampaignComplete();
    // Endless mode's parts of judging and continuing a round.
    void EndlessRoundLost();  // the continue offer
    void EndlessRoundWon();   // next round index, high score, result panel
    engine::Entity* SpawnOnGrid(const Movement& spawn, int indexColumn, int prevRowToSpawn);
    // Shrinks the escape dialogue away if it is open (a round decided while it shows).
    void CloseEscapeDialogue();

    // Back to the planning phase of a round.
    void Restart();
    void InitializeEndless();
    void SetUpEndless();

    // The panel slide scheme: every sliding element has a home local y and a hidden one `gap`
    // above or below it. Slides take animationDuration with ease-out quad; an instant move is
    // the same tween with duration 0. Scaled elements hide at scale 0 and show at 1.
    float HiddenAbove(float home) const { return home + SlideGap(); }
    float HiddenBelow(float home) const { return home - SlideGap(); }
    float SlideGap() const;
    static void SlideY(const engine::Ref<engine::Entity>& element, float y, float duration);
    static void ScaleTo(const engine::Ref<engine::Entity>& element, float scale, float duration,
                        engine::Ease ease);
    // The same, then `done`; at once when the element is missing.
    static void ScaleTo(const engine::Ref<engine::Entity>& element, float scale, float duration,
                        engine::Ease ease, std::function<void()> done);
    // Tweens the camera back to its planning pose, then hands it to the player.
    void FlyCameraHome();
    // The end of that flight.
    void CameraArrived();
};

}  // namespace game
