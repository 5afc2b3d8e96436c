#include "game/ads/ExternalManager.h"

namespace game {

RAGTAG_REGISTER(ExternalManager);
void ExternalManager::Reflect(engine::ComponentBuilder<ExternalManager>& r) {
    r.runtime("isRewardVideo", &ExternalManager::isRewardVideo)
        .runtime("isInterstitialVideo", &ExternalManager::isInterstitialVideo)
        .runtime("isRewardBonus", &ExternalManager::isRewardBonus)
        .runtime("lastEffect", &ExternalManager::lastEffect)
        .op("Activate", &ExternalManager::Activate)
        .op("ShowRewardedVideo", &ExternalManager::ShowRewardedVideo)
        .op("ShowInterstitial", &ExternalManager::ShowInterstitial)
        .op("ShowRewardedBonus", &ExternalManager::ShowRewardedBonus)
        .instance(&ExternalManager::Instance);
}

void ExternalManager::Awake() {
    RegisterAsInstance();
}

void ExternalManager::Activate() {
    mobileAds.Activate();
    videoAds.Activate();
}

bool ExternalManager::IsRewardedVideoReady() const {
    if (mobileAds.IsRewardReady()) return true;
    return videoAds.IsRewardReady();
}

bool ExternalManager::IsInterstitialReady() const {
    if (mobileAds.IsInterstitialReady()) return true;
    return videoAds.IsInterstitialReady();
}

void ExternalManager::ShowRewardedVideo() {
    ShowRewarded(false);
}
void ExternalManager::ShowRewardedBonus() {
    ShowRewarded(true);
}

void ExternalManager::ShowRewarded(bool bonus) {
    setEnabled(true);
    if (mobileAds.IsRewardReady())
        mobileAds.ShowRewarded();
    else if (videoAds.IsRewardReady())
        videoAds.ShowReward();
    else
        return;
    isRewardVideo = true;
    isRewardBonus = bonus;
}

void ExternalManager::ShowInterstitial() {
    setEnabled(true);
    if (mobileAds.IsInterstitialReady())
        mobileAds.ShowInterstitial();
    else if (videoAds.IsInterstitialReady())
        videoAds.ShowInterstitial();
    else
        return;
    isInterstitialVideo = true;
}

void ExternalManager::Update() {
    if (isRewardVideo) {
        const int status = mobileAds.rewardStatus;
        if (status == 2) {
            if (isRewardBonus) {
                AddMoney(AdsCondition::Success);
            } else {
                PlayAudio("diamond2");
                GiveSecondChance();
            }
        } else if (status == 1) {
            if (isRewardBonus) {
                AddMoney(AdsCondition::Fail);
            } else {
                AnimateText("Ad Fail", 1, 0.5f, "duck");
                CancelContinue();
            }
        } else {
            return;  // keep waiting
        }
        mobileAds.rewardStatus = 0;
        isRewardVideo = false;
        isRewardBonus = false;
        setEnabled(false);
    } else if (isInterstitialVideo && mobileAds.interstitialStatus == 1) {
        AddMoney(AdsCondition::Skip);
        mobileAds.interstitialStatus = 0;
        isInterstitialVideo = false;
        setEnabled(false);
    }
}

void ExternalManager::GiveSecondChance() {
    lastEffect = AdsEffect::GiveSecondChance;
    if (_game) _game->GiveSecondChance();
}

void ExternalManager::CancelContinue() {
    lastEffect = AdsEffect::CancelContinue;
    if (_game) _game->CancelContinue();
}

void ExternalManager::ShowEndlessResult() {
    lastEffect = AdsEffect::ShowEndlessResult;
    if (_game) _game->ShowEndlessResult();
}

void ExternalManager::AddMoney(AdsCondition condition) {
    lastEffect = condition == AdsCondition::Success ? AdsEffect::AddMoneySuccess
                 : condition == AdsCondition::Skip  ? AdsEffect::AddMoneySkip
                                                    : AdsEffect::AddMoneyFail;
    if (_game) _game->AddMoney(condition);
}

void ExternalManager::AnimateText(const std::string& text, float durationShow, float durationClose,
                                  const std::string& audio) {
    if (_game) _game->AnimateText(text, durationShow, durationClose, audio);
}

void ExternalManager::PlayAudio(const std::string& name) {
    if (_game) _game->PlayAudio(name);
}

}  // namespace game
