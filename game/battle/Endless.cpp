// Endless mode: rounds against drawn armies with growing budgets, the money left over carried
// into the next round, one continue offer per scene paid for by a rewarded advert, the high
// score, and a new scene every ten rounds won.
#include <string>

#include "engine/core/Entity.h"
#include "engine/core/Prefs.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/ads/ExternalManager.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

using engine::Ease;
using engine::Entity;
using engine::Ref;
using engine::Tweens;

namespace {

// The smallest enemy budget that still buys a unit: the roster's cheapest is at most this.
constexpr float kCheapestUnit = 90;
constexpr float kContinueBonus = 1000;

// Off while an advert plays; back on after it only if the player has not switched the music
// off in the settings.
void SetMusic(bool on) {
    AudioManager* audio = AudioManager::Instance();
    if (!audio) return;
    const Database* db = Database::Instance();
    audio->SetIsBGMOn(on && !(db && db->IsBGMMuted == 1));
}

// The battle scene after the current one; after the night the run goes back to the field.
int NextBattleScene() {
    const int next = Database::Instance()->currentSceneIndex + 1;
    return next >= 4 ? 1 : next;
}

}  // namespace

void BattleSystem::InitializeEndless() {
    endlessUnits.clear();
    for (const engine::TemplateRef& unit : _prefabs)
        endlessUnits.push_back(unit.tpl->root().GetComponent<Movement>());
}

void BattleSystem::SetUpEndless() {
    const bool growing = round < MAXIMUM_INCREMENT_ROUND;
    spawnUnitMoney =
        START_MONEY +
        ROUND_MONEY_INCREMENT * static_cast<float>(growing ? round : MAXIMUM_INCREMENT_ROUND);
    roundMoney = currMoney + spawnUnitMoney - ROUND_MONEY_DISADVANTAGE;
    if (hasWatchedAd) roundMoney += kContinueBonus;
    currMoney = roundMoney;
    ShowMoney();
    if (levelText) levelText->text = "Round " + std::to_string(round + 1);

    // The draw: random roster entries the budget still affords, up to a full grid. A drawn
    // unit it cannot afford is drawn again; with nothing affordable left the draw ends (the
    // roster need not hold a unit as cheap as the threshold).
    std::vector<Ref<Movement>> army;
    const std::size_t gridSize = static_cast<std::size_t>(maxColumnSpawn * maxRowSpawn);
    auto affordable = [&] {
        for (const Ref<Movement>& unit : endlessUnits)
            if (unit && spawnUnitMoney >= unit->price) return true;
        return false;
    };
    if (spawnUnitMoney >= kCheapestUnit && !endlessUnits.empty()) {
        while (army.size() < gridSize && affordable()) {
            const auto index = static_cast<std::size_t>(
                engine::Random::Range(0, static_cast<int>(endlessUnits.size())));
            const Ref<Movement>& unit = endlessUnits[index];
            if (!unit || spawnUnitMoney < unit->price) continue;
            army.push_back(unit);
            spawnUnitMoney -= unit->price;
            if (spawnUnitMoney < kCheapestUnit) break;
        }
    }
    SpawnFront(army);
}

void BattleSystem::SpawnFront(const std::vector<Ref<Movement>>& objToSpawn) {
    std::vector<const Movement*> front, back;
    for (const Ref<Movement>& unit : objToSpawn) {
        if (!unit) continue;
        (unit->rangeAttack == Range::Melee ? front : back).push_back(unit.get());
    }
    // Rows fill from the middle outwards, alternately below and above: 4, 5, 3, 6, ... 0, 9
    // with nine rows; the tenth unit stands one row beyond and closes the column.
    auto walk = [this](const std::vector<const Movement*>& units, int column, int step) {
        const int middle = maxRowSpawn / 2;
        int row = middle;
        int k = 0;
        for (std::size_t i = 0; i < units.size(); ++i) {
            row = i % 2 == 0 ? row - k : row + k;
            SpawnOnGrid(*units[i], column, row);
            if (row >= maxRowSpawn) {
                column += step;
                k = 0;
                row = middle;
            } else {
                ++k;
            }
        }
    };
    walk(front, 0, 1);
    walk(back, maxColumnSpawn, -1);
}

Entity* BattleSystem::SpawnOnGrid(const Movement& spawn, int indexColumn, int prevRowToSpawn) {
    const engine::Template* tpl = nullptr;
    for (std::size_t i = 0; i < endlessUnits.size() && i < _prefabs.size(); ++i)
        if (endlessUnits[i].get() == &spawn) tpl = _prefabs[i].tpl;
    if (!tpl) return nullptr;
    Entity* unit = engine::Instantiate(*tpl, _team2Parent ? &_team2Parent->transform() : nullptr);
    const engine::Vec3 origin = startSpawn ? startSpawn->transform().position() : engine::Vec3{};
    unit->transform().setPosition({origin.x + spawnGapX * static_cast<float>(indexColumn), 0,
                                   origin.z + spawnGapZ * static_cast<float>(prevRowToSpawn)});
    Movement* stats = unit->GetComponent<Movement>();
    Team2Stats.push_back(stats);
    stats->currTeam = Teams::Team2;
    stats->ChangeColour();
    return unit;
}

void BattleSystem::EndlessRoundWon() {
    ++round;
    Database* db = Database::Instance();
    if (db->highScore < round) {
        db->highScore = round;
        engine::Prefs::SetInt(Database::kHighScoreKey, round);
    }
    CloseEscapeDialogue();
    ShowResultPanel();
}

void BattleSystem::EndlessRoundLost() {
    CloseEscapeDialogue();
    ExternalManager* ads = ExternalManager::Instance();
    if (hasWatchedAd || !ads || !ads->IsRewardedVideoReady()) {
        ShowResultPanel();  // Continue then ends the run
        return;
    }
    hasWatchedAd = true;
    SetActive(continueEndlessBlocker, true);
    SetActive(continueEndlessPanel, true);
    ScaleTo(continueEndlessPanel, 1, animationDuration, Ease::OutCubic);
}

void BattleSystem::CloseEscapeDialogue() {
    if (!areYouSureBlocker || !areYouSureBlocker->activeInHierarchy()) return;
    Ref<Entity> blocker = areYouSureBlocker;
    ScaleTo(areYouSurePanel, 0, animationDuration, Ease::OutCubic,
            [blocker] { SetActive(blocker, false); });
}

void BattleSystem::ConfirmContinue() {
    if (ExternalManager* ads = ExternalManager::Instance()) ads->ShowRewardedVideo();
    SetMusic(false);
}

void BattleSystem::CancelContinue() {
    SetMusic(true);
    Ref<BattleSystem> self(this);
    auto done = [self] {
        if (!self) return;
        SetActive(self->continueEndlessBlocker, false);
        self->ShowEndlessResult();
    };
    ScaleTo(continueEndlessPanel, 0, animationDuration * 0.5f, Ease::OutCubic, done);
}

void BattleSystem::GiveSecondChance() {
    SetMusic(true);
    Ref<BattleSystem> self(this);
    auto done = [self] {
        if (!self) return;
        SetActive(self->continueEndlessBlocker, false);
        self->IsWin = true;
        self->Continue();
    };
    ScaleTo(continueEndlessPanel, 0, animationDuration, Ease::OutCubic, done);
}

void BattleSystem::ShowEndlessResult() {
    Database* db = Database::Instance();
    db->currentRound = 0;
    if (endlessResultText) endlessResultText->text = "Round : " + std::to_string(round + 1);
    if (round < db->highScore) {
        SetActive(beatHighscore, false);
    } else {
        SetActive(beatHighscore, true);
        SetText(beatHighscoreText, "New best! Round " + std::to_string(round + 1));
        db->highScore = round;
        engine::Prefs::SetInt(Database::kHighScoreKey, round);
    }
    // The lost round's "continue" prompt has been answered: it slides away rather than show
    // through the dimmer under the panel.
    SlideY(endBotParent, HiddenBelow(originalBotParent), animationDuration);
    if (blockerEndless)
        Tweens::Fade(*blockerEndless, 0.5f, animationDuration).SetEase(Ease::Linear);
    ScaleTo(endlessLosePanel, 1, animationDuration, Ease::OutQuad);
}

void BattleSystem::RetryEndless() {
    Database::Instance()->ChangeScene(NextBattleScene());
}

}  // namespace game
