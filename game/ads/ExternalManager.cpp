/*
 * Runs an advert wait from request to outcome. A show request picks a network, sets the waiting
 * flag and enables the component; Update then polls network one's status word until it reports an
 * end, makes the outcome's calls on the game and closes the wait with EndWait. When network two
 * plays the advert, VideoAdsHandler makes those calls and EndWait itself. A request that found
 * nothing loaded goes through Update too, as a failure, so a caller gets an outcome even without
 * asking for readiness first.
 */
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
    // VideoAdsHandler looks the coordinator up through Instance() when a video ends, so this has
    // to happen before the first advert is shown.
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
    const bool mobileShown = mobileAds.IsRewardReady();
    // Network two is asked only when network one has nothing, so at most one of the two flags is
    // true and one request never starts two adverts.
    const bool videoShown = !mobileShown && videoAds.IsRewardReady();
    if (mobileShown) {
        // What an earlier advert reported after its wait had ended is not this one's outcome.
        mobileAds.rewardStatus = 0;
        // The status is cleared before the show, not after it: the report comes from another
        // thread, and a later reset could wipe out this advert's own outcome.
        mobileAds.ShowRewarded();
    } else if (videoShown) {
        videoAds.ShowReward();
    }
    // With neither network ready this becomes true, and the next Update reads REWARD_FAILED in
    // place of the status word: a bonus request then gets AddMoney(Fail), a continue request the
    // "Ad Fail" text and CancelContinue.
    nothingToShowRewarded = !mobileShown && !videoShown;
    isRewardVideo = true;
    isRewardBonus = bonus;
}

void ExternalManager::ShowInterstitial() {
    setEnabled(true);
    const bool mobileShown = mobileAds.IsInterstitialReady();
    const bool videoShown = !mobileShown && videoAds.IsInterstitialReady();
    if (mobileShown) {
        // Cleared before the show for the same reason as in ShowRewarded: a close left over from
        // an earlier interstitial would end this wait at once.
        mobileAds.interstitialStatus = 0;
        mobileAds.ShowInterstitial();
    } else if (videoShown) {
        videoAds.ShowInterstitial();
    }
    nothingToShowInterstitial = !mobileShown && !videoShown;
    isInterstitialVideo = true;
}

void ExternalManager::Update() {
    using M = MobileAdsHandler;
    if (isRewardVideo) {
        // The word is loaded once into a local, so that all the branches below judge the same
        // value even if the delivery thread writes meanwhile.
        const int status = nothingToShowRewarded ? M::REWARD_FAILED : mobileAds.rewardStatus.load();
        if (status == M::REWARD_EARNED) {
            if (isRewardBonus) {
                AddMoney(AdsCondition::Success);
            } else {
                PlayAudio("diamond2");
                GiveSecondChance();
            }
        } else if (status == M::REWARD_FAILED || status == M::REWARD_CLOSED) {
            // Closed before the reward: the player turned the advert down.
            if (isRewardBonus) {
                // Status 1 (REWARD_FAILED) pays as Fail and 3 (REWARD_CLOSED) as Skip; the outer
                // condition lets no other value reach this line.
                AddMoney(status == M::REWARD_FAILED ? AdsCondition::Fail : AdsCondition::Skip);
            } else {
                AnimateText("Ad Fail", 1, 0.5f, "duck");
                CancelContinue();
            }
        } else {
            return;  // keep waiting
        }
        // Back to 0 once the outcome is handed over, so that it is not counted a second time. The
        // early return above leaves the word untouched while there is no outcome yet.
        mobileAds.rewardStatus = 0;
        EndWait(true);
    } else if (isInterstitialVideo) {
        const int status = nothingToShowInterstitial ? M::INTERSTITIAL_FAILED
                                                     : mobileAds.interstitialStatus.load();
        if (status == M::INTERSTITIAL_CLOSED)
            AddMoney(AdsCondition::Skip);
        else if (status == M::INTERSTITIAL_FAILED)
            AddMoney(AdsCondition::Fail);
        else
            return;  // keep waiting
        mobileAds.interstitialStatus = 0;
        EndWait(false);
    }
}

void ExternalManager::EndWait(bool rewarded) {
    if (rewarded) {
        isRewardVideo = false;
        isRewardBonus = false;
        nothingToShowRewarded = false;
    } else {
        isInterstitialVideo = false;
        nothingToShowInterstitial = false;
    }
    setEnabled(false);
    // The game is told last, with the flags cleared and the component disabled, so an advert
    // requested from inside AdvertOver opens a new wait that nothing here undoes.
    if (_game) _game->AdvertOver();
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
    // Success and Skip are tested by name and whatever remains counts as a failure, so a value
    // added to AdsCondition would be noted as AddMoneyFail until it gets a case here.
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
