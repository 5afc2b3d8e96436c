/*
 * Keeps network one supplied with adverts and turns its notifications into status words. Activate
 * makes the first interstitial and rewarded advert; from then on a close or failure posts a
 * request to the main loop through RequestLater, and that request destroys the old object, wires
 * up a new one and loads it. Failed loads are spaced out by TakePause, while a close or failed
 * show asks again without a pause. Activate has to come first, since it takes the main loop that
 * the posts go to.
 */
#include "game/ads/MobileAdsHandler.h"

#include <algorithm>

#include "engine/core/Content.h"
#include "engine/core/World.h"

namespace game {

using engine::adsdk::AdError;
using engine::adsdk::AdRequest;
using engine::adsdk::InterstitialAd;
using engine::adsdk::Reward;
using engine::adsdk::RewardedAd;

namespace {

// Gives an empty string when there is no current world or it has no content, so a handler can be
// constructed outside a running game.
std::string SettingOf(const char* key) {
    if (!engine::World::HasCurrent()) return "";
    engine::Content* content = engine::World::Current().content();
    return content ? content->Setting(key) : "";
}

}  // namespace

// The identifiers are const and read once here, so the settings must be loaded before the handler
// is constructed; a later change does not reach it.
MobileAdsHandler::MobileAdsHandler()
    : APPID(SettingOf("adsAppId")),
      INSTERSTITIALUNITID(SettingOf("adsInterstitialUnitId")),
      REWARD_ID(SettingOf("adsRewardedUnitId")) {}

// The advert objects go first: once they are destroyed none of their notifications runs.
MobileAdsHandler::~MobileAdsHandler() {
    // Members are destroyed in reverse order of declaration, so without these resets the status
    // flags, retry pauses, mainLoop and alive would be gone before the advert objects whose
    // callbacks use them.
    interstitial.reset();
    rewardedAd.reset();
}

void MobileAdsHandler::Activate() {
    // Taken before any advert is requested, because a load that fails early already posts its
    // retry to this loop.
    mainLoop = engine::adsdk::MainLoop::Current();
    // The callback holds its own share of the flag and not `this`, so it may still write after the
    // handler has been destroyed.
    std::shared_ptr<std::atomic<bool>> done = success;
    engine::adsdk::MobileAds::Initialize(
        [done](const engine::adsdk::InitializationStatus&) { *done = true; });
    // The first loads are requested right away, without waiting for the initialisation to be
    // reported.
    RequestInterstitial();
    RequestRewarded();
}

bool MobileAdsHandler::IsReady() const {
    return *success;
}

bool MobileAdsHandler::IsInterstitialReady() const {
    // Before Activate there is no object yet, which counts as not ready.
    return interstitial && interstitial->IsLoaded();
}

void MobileAdsHandler::ShowInterstitial() {
    if (interstitial) interstitial->Show();
}

bool MobileAdsHandler::IsRewardReady() const {
    return rewardedAd && rewardedAd->IsLoaded();
}

void MobileAdsHandler::ShowRewarded() {
    if (rewardedAd) rewardedAd->Show();
}

void MobileAdsHandler::RequestInterstitial() {
    if (interstitial) interstitial->Destroy();
    interstitial = std::make_unique<InterstitialAd>(INSTERSTITIALUNITID);
    interstitial->OnAdClosed = [this](InterstitialAd& sender) { OnInterstitialClosed(sender); };
    interstitial->OnAdFailedToLoad = [this](InterstitialAd& sender, const AdError& args) {
        OnInterstitialFailedToLoad(sender, args);
    };
    // Reported, or the coordinator would wait for a close that never comes; and replaced, or
    // the network would be left without an interstitial for the rest of the run.
    interstitial->OnAdFailedToShow = [this](InterstitialAd&, const AdError&) {
        interstitialStatus = INTERSTITIAL_FAILED;
        RequestLater(&MobileAdsHandler::RequestInterstitial, 0);
    };
    // The callbacks are all attached before LoadAd, so that no result of the load can arrive
    // without a receiver.
    interstitial->OnAdLoaded = [this](InterstitialAd&) {
        interstitialRetryPause = FIRST_RETRY_PAUSE;
    };
    AdRequest request = AdRequest::Builder().Build();
    interstitial->LoadAd(request);
}

void MobileAdsHandler::OnInterstitialClosed(InterstitialAd&) {
    interstitialStatus = INTERSTITIAL_CLOSED;
    // Even with no pause the request is posted and not called directly: it replaces the very
    // object whose callback is running, and that has to happen on the main loop.
    RequestLater(&MobileAdsHandler::RequestInterstitial, 0);
}

void MobileAdsHandler::OnInterstitialFailedToLoad(InterstitialAd&, const AdError&) {
    RequestLater(&MobileAdsHandler::RequestInterstitial, TakePause(interstitialRetryPause));
}

void MobileAdsHandler::RequestRewarded() {
    // The old object is destroyed rather than dropped, so that nothing it still had to say
    // arrives once its successor is in place.
    if (rewardedAd) rewardedAd->Destroy();
    rewardedAd = std::make_unique<RewardedAd>(REWARD_ID);
    rewardedAd->OnAdFailedToLoad = [this](RewardedAd& sender, const AdError& args) {
        HandleRewardedAdFailedToLoad(sender, args);
    };
    rewardedAd->OnAdFailedToShow = [this](RewardedAd& sender, const AdError& args) {
        HandleRewardedAdFailedToShow(sender, args);
    };
    rewardedAd->OnUserEarnedReward = [this](RewardedAd& sender, const Reward& args) {
        HandleUserEarnedReward(sender, args);
    };
    rewardedAd->OnAdClosed = [this](RewardedAd& sender) { HandleRewardedAdClosed(sender); };
    rewardedAd->OnAdLoaded = [this](RewardedAd&) { rewardedRetryPause = FIRST_RETRY_PAUSE; };
    AdRequest request = AdRequest::Builder().Build();
    rewardedAd->LoadAd(request);
}

void MobileAdsHandler::HandleRewardedAdFailedToLoad(RewardedAd&, const AdError&) {
    RequestLater(&MobileAdsHandler::RequestRewarded, TakePause(rewardedRetryPause));
}

void MobileAdsHandler::HandleRewardedAdFailedToShow(RewardedAd&, const AdError&) {
    // Cleared so that an earned flag cannot carry over to the next advert and hide its early
    // close.
    rewardEarned = false;
    rewardStatus = REWARD_FAILED;
    RequestLater(&MobileAdsHandler::RequestRewarded, 0);
}

// The close follows the reward when there is one; without it the advert was turned down.
void MobileAdsHandler::HandleRewardedAdClosed(RewardedAd&) {
    // The exchange reads and clears the flag in one step. After a reward it yields true and the
    // status is left alone; otherwise REWARD_CLOSED would overwrite an outcome not yet read, or
    // stay behind after one already handled.
    if (!rewardEarned.exchange(false)) rewardStatus = REWARD_CLOSED;
    RequestLater(&MobileAdsHandler::RequestRewarded, 0);
}

void MobileAdsHandler::HandleUserEarnedReward(RewardedAd&, const Reward&) {
    rewardEarned = true;
    rewardStatus = REWARD_EARNED;
}

void MobileAdsHandler::RequestLater(void (MobileAdsHandler::*request)(), float pause) {
    // The post holds only a weak reference, so it does not prolong the life of `alive`; once the
    // handler is gone the lock fails and `this` is not touched. The handler must therefore be
    // destroyed on the main loop too, or it could vanish between check and call.
    std::weak_ptr<bool> living = alive;
    mainLoop.Post(
        [this, living, request] {
            if (living.lock()) (this->*request)();
        },
        pause);
}

float MobileAdsHandler::TakePause(std::atomic<float>& pause) {
    float now = pause;
    // Starting at 1, repeated calls return 1, 2, 4, 8, 16, 32 and then 60, since 64 is cut to the
    // maximum, and stay at 60 until a successful load resets the pause.
    pause = std::min(now * 2, MAX_RETRY_PAUSE);
    return now;
}

}  // namespace game
