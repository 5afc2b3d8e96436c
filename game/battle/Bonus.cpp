// Bonus money: the planning screen's button trades an advert for money, twice per planning phase
// in the campaign and once in endless mode; and the battle side of the adverts' outcomes.
#include "engine/core/Registry.h"
#include "game/ads/ExternalManager.h"
#include "game/battle/BattleSystem.h"
#include "game/services/AudioManager.h"
#include "game/services/Database.h"

namespace game {

namespace {

// Off while an advert plays; back on after it only if the player has not switched the music
// off in the settings.
void SetMusic(bool on) {
    AudioManager* audio = AudioManager::Instance();
    if (!audio) return;
    const Database* db = Database::Instance();
    audio->SetIsBGMOn(on && !(db && db->IsBGMMuted == 1));
}

// What an advert's end does in a battle scene: the calls go to the scene's controller, and
// to nothing when the scene has none (an outcome arriving after the player left it).
class BattleAds final : public AdsGame {
public:
    void GiveSecondChance() override {
        if (BattleSystem* b = BattleSystem::Find()) b->GiveSecondChance();
    }
    void CancelContinue() override {
        if (BattleSystem* b = BattleSystem::Find()) b->CancelContinue();
    }
    void ShowEndlessResult() override {
        if (BattleSystem* b = BattleSystem::Find()) b->ShowEndlessResult();
    }
    void AddMoney(ExternalManager::AdsCondition condition) override {
        if (BattleSystem* b = BattleSystem::Find()) b->AddMoney(condition);
    }
    void AnimateText(const std::string& text, float durationShow, float durationClose,
                     const std::string& audio) override {
        if (BattleSystem* b = BattleSystem::Find())
            b->AnimateText(text, durationShow, durationClose, audio);
    }
    void PlayAudio(const std::string& name) override { AudioManager::Play(name); }
    // Whatever the outcome, and whether or not the player is still in the battle.
    void AdvertOver() override { SetMusic(true); }
};

BattleAds g_battleAds;
const bool g_wired = (ExternalManager::SetGame(&g_battleAds), true);

}  // namespace

void BattleSystem::Cheat() {
    Database* db = Database::Instance();
    if (db->IsSandbox) {
        AnimateText("THIS IS A SANDBOX, WHY CHEAT?!", 1.5f, 0.5f, "teriak");
        return;
    }
    ExternalManager* ads = ExternalManager::Instance();
    if (db->IsEndless) {
        if (cheatCounter < MAXIMUM_CHEAT_ENDLESS && ads && ads->IsRewardedVideoReady()) {
            ads->ShowRewardedBonus();
            SetMusic(false);
            return;
        }
    } else if (cheatCounter < MAXIMUM_CHEAT_NORMAL && ads && ads->IsInterstitialReady()) {
        ads->ShowInterstitial();
        SetMusic(false);
        return;
    }
    // A used-up bonus and a missing advert say the same.
    AnimateText("NO MORE BONUS!", 1.5f, 0.5f, "duck");
}

void BattleSystem::AddMoney(ExternalManager::AdsCondition condition) {
    SetMusic(true);
    float bonus = 400;
    switch (condition) {
        case ExternalManager::AdsCondition::Skip:
            bonus = 300;
            AnimateText("Bonus!", 1, 0.5f, "diamond2");
            break;
        case ExternalManager::AdsCondition::Fail:
            bonus = 200;
            AnimateText("Here you go!", 1, 0.5f, "diamond1");
            break;
        default:
            AnimateText("Bonus time!", 1, 0.5f, "diamond2");
            break;
    }
    ++cheatCounter;
    currMoney += bonus;
    roundMoney += bonus;
    ++Database::Instance()->cheatCounter;
    ShowMoney();
}

}  // namespace game
