// The phases of a round: planning, looking around, the battle and the decided round; the
// judging of a round, the result screens, saved campaign progress and leaving the scene.
#include <algorithm>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Content.h"
#include "engine/core/Entity.h"
#include "engine/core/Prefs.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/RoundReplay.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

using engine::Ease;
using engine::Entity;
using engine::Ref;
using engine::Tweens;

namespace {

// Campaign levels 6, 13 and 20 (0-based) open the next battle scene.
constexpr int kFirstHouseLevel = 6;
constexpr int kFirstStreetLevel = 13;
constexpr int kFirstNightLevel = 20;

void SetCameraEnabled(const Ref<FreeCam>& cam, bool on) {
    if (cam) cam->setEnabled(on);
}

// The root and every descendant that is active in the hierarchy take the tag; inactive
// branches keep theirs.
void TagActive(Entity& e, const std::string& tag) {
    e.tag = tag;
    for (const auto& child : e.children())
        if (child->activeSelf()) TagActive(*child, tag);
}

}  // namespace

void BattleSystem::Update() {
    if (isPlacing) {
        // A replay's fresh start and placements, where the player's would come.
        RunPlanningHook(*this);
        if (planAfresh) StartPlanningAfresh();
        // A retried army is placed in the planning's first frame, after its fresh start.
        const std::vector<RememberedUnit> army = std::move(retryArmy);
        retryArmy.clear();
        for (const RememberedUnit& unit : army)
            PlaceRosterUnit(unit.rosterIndex, unit.team, unit.position, false);
        if (!IsChecking)
            PlacingObject();
        else
            HidePlacementFeedback();
        ShowPlanningMarks();
    } else if (IsRoundFinished) {
        if (engine::Input::GetKeyDown(engine::Key::Space)) Continue();
    } else if (engine::Input::GetKeyDown(engine::Key::Escape)) {
        EscapeMobile();
    }
}

void BattleSystem::StartGame() {
    if (Team1Stats.empty() || Team2Stats.empty()) {
        AnimateText("You have no units", 2, 0.5f, "duck");
        return;
    }
    // Before anything of the fight moves or draws a number: what a replay starts from.
    NotifyRoundStart(*this);
    heldRound = true;
    AudioManager::Play("click");
    RememberArmy();
    cheatCounter = 0;
    maximumCounterTeam1 = static_cast<int>(Team1Stats.size());
    maximumCounterTeam2 = static_cast<int>(Team2Stats.size());
    counterTeam1 = 0;
    counterTeam2 = 0;
    if (cameraScript) cameraScript->isPlanning = false;
    SetActive(PlaceAreaBlue, false);
    SetActive(PlaceAreaRed, false);
    SlideY(topParent, HiddenAbove(originalTopParent), animationDuration);
    SlideY(botParent, HiddenBelow(originalBotParent), animationDuration);
    ChangeChildTag(Team1Stats, "Team1");
    ChangeChildTag(Team2Stats, "Team2");
    SetUpCharacterStats(Team1Stats, Teams::Team1);
    SetUpCharacterStats(Team2Stats, Teams::Team2);
    StartTallies();
    chosenObject = {};
    isPlacing = false;
    // The marker and the ghost belong to the planning; the battle shows neither.
    HidePlacementFeedback();
    SetActive(joystickMovePlan, false);
    SetActive(joystickMoveGame, true);
    SetActive(joystickRotate, true);
    SlideY(zoomParentButton, zoomPosY, animationDuration);
    SlideY(buttonEscape, escapePosY, animationDuration);
}

void BattleSystem::RememberArmy() {
    lastArmy.clear();
    lastRoundMoney = roundMoney;
    // Only what the player placed: a campaign's or endless round's own red army comes back
    // with its round anyway. Team order is placement order.
    auto remember = [this](const std::vector<Ref<Movement>>& team,
                           const std::vector<PlacedUnit>& table, Teams side) {
        for (const Ref<Movement>& unit : team) {
            auto placed = std::find_if(table.begin(), table.end(), [&](const PlacedUnit& p) {
                return unit && p.stats.get() == unit.get();
            });
            if (placed != table.end() && placed->rosterIndex >= 0)
                lastArmy.push_back({placed->rosterIndex, side, placed->placedAt});
        }
    };
    remember(Team1Stats, team1Dictionary, Teams::Team1);
    remember(Team2Stats, team2Dictionary, Teams::Team2);
}

void BattleSystem::ChangeChildTag(const std::vector<Ref<Movement>>& obj,
                                  const std::string& teamName) {
    for (const Ref<Movement>& unit : obj) {
        if (!unit) continue;
        Entity& root = unit->entity();
        if (root.children().empty()) continue;
        TagActive(root, teamName);
    }
}

void BattleSystem::SetUpCharacterStats(const std::vector<Ref<Movement>>& parent, Teams team) {
    for (const Ref<Movement>& unit : parent) {
        if (!unit) continue;
        unit->currTeam = team;
        unit->SetUp();
    }
}

void BattleSystem::IncreaseDeadCounter(Teams _team) {
    if (_team == Teams::Team2)
        ++counterTeam2;
    else if (_team == Teams::Team1)
        ++counterTeam1;
    if (IsRoundFinished) return;
    CheckingRound();
    if (IsRoundFinished) {
        ++decidedRounds;
        decidedAt = engine::Time::time();
    }
}

void BattleSystem::CheckingRound() {
    Database* db = Database::Instance();
    if (db->IsSandbox) {
        if (counterTeam1 == maximumCounterTeam1) {
            IsRoundFinished = true;
            SetText(resultText, "Red Wins");
            AudioManager::Play("lose");
        } else if (counterTeam2 == maximumCounterTeam2) {
            IsRoundFinished = true;
            SetText(resultText, "Blue Wins");
            AudioManager::Play("win");
        }
        if (IsRoundFinished) ShowResultPanel();
        return;
    }

    if (counterTeam1 == maximumCounterTeam1) {
        IsRoundFinished = true;
        IsWin = false;
        SetText(resultText, "You lose...");
        AudioManager::Play("lose");
        if (db->IsEndless)
            EndlessRoundLost();
        else
            ShowResultPanel();
    }
    if (counterTeam2 != maximumCounterTeam2) return;

    IsRoundFinished = true;
    IsWin = true;
    SetText(resultText, "You won!");
    AudioManager::Play("win");
    if (db->IsEndless) {
        EndlessRoundWon();
        return;
    }

    ++db->continueLevel;
    if (db->continueLevel == kFirstHouseLevel)
        IsChangeToRumah = true;
    else if (db->continueLevel == kFirstStreetLevel)
        IsChangeToJalan = true;
    else if (db->continueLevel == kFirstNightLevel)
        IsChangeToNight = true;
    engine::Prefs::SetInt(Database::kCurrentLevelKey, db->continueLevel);

    const int levels = static_cast<int>(levelPrefabs.size());
    if (db->unlockedLevels < levels) {
        ++db->unlockedLevels;
        engine::Prefs::SetInt(Database::kLastLevelKey, db->unlockedLevels);
    }

    if (db->continueLevel == levels)
        ShowCampaignComplete();
    else
        ShowResultPanel();
}

void BattleSystem::ShowCampaignComplete() {
    HideBattleSticks();
    ScaleTo(finalMiddle, 1, animationDuration, Ease::OutQuad);
    if (finaltitleBotParent) {
        Ref<Entity> button = buttonContinue;
        Tweens::LocalMoveY(finaltitleBotParent->transform(), originalBotParent, animationDuration)
            .SetEase(Ease::OutQuad)
            .OnComplete([button] { SetActive(button, true); });
    }
    SetCameraEnabled(cameraScript, false);
    SetText(cheatText, "cheats: " + std::to_string(Database::Instance()->cheatCounter));
}

void BattleSystem::HideBattleSticks() {
    // The result turns the camera's control off: its sticks would be dead under the result's
    // buttons. The next start brings them back.
    SetActive(joystickMoveGame, false);
    SetActive(joystickRotate, false);
}

void BattleSystem::ShowResultPanel() {
    HideBattleSticks();
    SetCameraEnabled(cameraScript, false);
    ShowFigures();
    SlideY(endTopParent, originalTopParent, animationDuration);
    SetActive(buttonRetry, false);
    SetActive(statsButton, false);
    if (endBotParent) {
        Ref<Entity> button = buttonContinue;
        Ref<Entity> retry = buttonRetry;
        Ref<Entity> stats = statsButton;
        const bool offered = RetryOffered();
        Tweens::LocalMoveY(endBotParent->transform(), originalBotParent, animationDuration)
            .SetEase(Ease::OutQuad)
            .OnComplete([button, retry, stats, offered] {
                SetActive(button, true);
                SetActive(retry, offered);
                SetActive(stats, true);
            });
    }
}

bool BattleSystem::RetryOffered() const {
    const Database* db = Database::Instance();
    if (!IsRoundFinished || lastArmy.empty() || db->IsEndless) return false;
    // A won campaign round goes on to the next level; a sandbox round is replayed either way.
    return db->IsSandbox || !IsWin;
}

void BattleSystem::RetryWithArmy() {
    if (!RetryOffered()) return;
    SetActive(buttonContinue, false);
    SetActive(buttonRetry, false);
    SetActive(statsButton, false);
    SetActive(statsPanel, false);
    AudioManager::Play("click");
    const std::vector<RememberedUnit> army = lastArmy;
    const bool sandbox = Database::Instance()->IsSandbox;
    // Back to planning exactly as Continue goes there after this round...
    SlideY(endTopParent, HiddenAbove(originalTopParent), animationDuration);
    SlideY(endBotParent, HiddenBelow(originalBotParent), animationDuration);
    Restart();
    // ...on the budget the army was bought from (bonus money taken then included), and the
    // army placed again through the taps' own path, so that money, refunds and clearing work
    // on it as on one placed by hand: in the planning's first frame, where taps come.
    if (!sandbox) {
        currMoney = roundMoney = lastRoundMoney;
        ShowMoney();
    }
    retryArmy = army;
    AudioManager::Play("spawn");
}

void BattleSystem::Continue() {
    // The continue strip takes taps only while a result shows: one tap, one step.
    SetActive(buttonContinue, false);
    SetActive(buttonRetry, false);
    SetActive(statsButton, false);
    SetActive(statsPanel, false);
    AudioManager::Play("click");
    Database* db = Database::Instance();
    if (db->IsSandbox) {
        // straight to the next round
    } else if (db->IsEndless) {
        if (!IsWin) {
            ShowEndlessResult();
            return;
        }
        if (round != 0 && round % 10 == 0) {
            db->currentRound = round;
            const int next = db->currentSceneIndex + 1;
            db->ChangeScene(next >= 4 ? 1 : next);
            return;
        }
    } else {
        if (db->continueLevel == static_cast<int>(levelPrefabs.size())) {
            db->continueLevel = 0;
            engine::Prefs::SetInt(Database::kCurrentLevelKey, 0);
            ScaleTo(finalMiddle, 0, animationDuration, Ease::OutQuad);
            if (finaltitleBotParent) {
                Tweens::LocalMoveY(finaltitleBotParent->transform(), HiddenBelow(originalBotParent),
                                   animationDuration)
                    .SetEase(Ease::OutQuad)
                    .OnComplete([] {
                        if (Database* d = Database::Instance()) d->ChangeScene(0);
                    });
            } else {
                db->ChangeScene(0);
            }
            return;
        }
        if (IsChangeToRumah) return db->ChangeScene(2);
        if (IsChangeToJalan) return db->ChangeScene(3);
        if (IsChangeToNight) return db->ChangeScene(4);
    }
    SlideY(endTopParent, HiddenAbove(originalTopParent), animationDuration);
    SlideY(endBotParent, HiddenBelow(originalBotParent), animationDuration);
    Restart();
}

void BattleSystem::MoveCamera() {
    AudioManager::Play("click");
    SlideY(topParent, HiddenAbove(originalTopParent), animationDuration);
    SlideY(botParent, HiddenBelow(originalBotParent), animationDuration);
    SetActive(joystickMovePlan, true);
    SetActive(backtoPlan, true);
    SlideY(backtoPlan, backtoPlanPosY, animationDuration);
    IsChecking = true;
}

void BattleSystem::ReturnToPlan() {
    AudioManager::Play("click");
    SlideY(topParent, originalTopParent, animationDuration);
    SlideY(botParent, originalBotParent, animationDuration);
    SetActive(joystickMovePlan, false);
    SetActive(backtoPlan, false);
    SlideY(backtoPlan, HiddenBelow(backtoPlanPosY), animationDuration);
    IsChecking = false;
}

void BattleSystem::EscapeMobile() {
    // The escape button stays on screen after the round is decided, but leaving a decided
    // round would skip past its result (and, after the last level, beyond the level table).
    if (IsRoundFinished) return;
    AudioManager::Play("click");
    if (!Database::Instance()->IsEndless) {
        SurrenderRound();
        return;
    }
    SetActive(areYouSureBlocker, true);
    if (!areYouSurePanel) return;
    Ref<FreeCam> control = cameraScript;
    Tweens::Scale(areYouSurePanel->transform(), 1, animationDuration)
        .SetEase(Ease::OutCubic)
        .OnComplete([control] { SetCameraEnabled(control, false); });
}

void BattleSystem::ConfirmEscape() {
    Ref<BattleSystem> self(this);
    auto done = [self] {
        if (!self) return;
        SetActive(self->areYouSureBlocker, false);
        self->SurrenderRound();
    };
    ScaleTo(areYouSurePanel, 0, animationDuration * 0.5f, Ease::OutCubic, done);
}

void BattleSystem::CancelEscape() {
    Ref<BattleSystem> self(this);
    auto done = [self] {
        if (!self) return;
        SetActive(self->areYouSureBlocker, false);
        SetCameraEnabled(self->cameraScript, true);
    };
    ScaleTo(areYouSurePanel, 0, animationDuration, Ease::OutCubic, done);
}

void BattleSystem::SurrenderRound() {
    if (!IsRoundFinished) ++decidedRounds;
    IsRoundFinished = true;
    SetCameraEnabled(cameraScript, false);
    round = 0;
    currMoney = 0;
    Database::Instance()->currentRound = 0;
    Restart();
}

void BattleSystem::Home() {
    AudioManager::Play("click");
    Database::Instance()->ChangeScene(0);
}

void BattleSystem::OpenVeko() {
    AudioManager::Play("click");
    // The link is a setting; Application refuses anything but a plain web address.
    engine::Content* content = engine::World::Current().content();
    const std::string link = content ? content->Setting("videoLink") : "";
    if (!link.empty()) engine::Application::OpenURL(link);
}

}  // namespace game
