#pragma once
// The first advertising network's handler, owned by the ads coordinator. It initialises the
// network, always holds one interstitial and one rewarded advert (loading, loaded or showing,
// replaced by a fresh one after every close or failure), and reports how an advert ended in
// two status words that the coordinator reads and resets on the main loop. Every end of a
// shown advert is reported, so that no wait of the coordinator is left open.
//
// The network delivers its notifications on a thread of its own. The handlers of those
// notifications only store a status and ask the main loop for a fresh advert; the status words
// are therefore atomic, and every advert object is made, shown and replaced on the main loop.
#include <atomic>
#include <memory>
#include <string>

#include "engine/adsdk/MobileAds.h"

namespace game {

class MobileAdsHandler {
public:
    // While loads keep failing (offline) each new request waits twice as long as the one
    // before, from 1 s up to 60 s; a load that succeeds starts again from 1 s.
    static constexpr float FIRST_RETRY_PAUSE = 1;
    static constexpr float MAX_RETRY_PAUSE = 60;

    MobileAdsHandler();
    ~MobileAdsHandler();
    MobileAdsHandler(const MobileAdsHandler&) = delete;
    MobileAdsHandler& operator=(const MobileAdsHandler&) = delete;

    // The identifiers are settings (content/settings.json): the network reads the application
    // identifier itself; the handler keeps it for reference.
    const std::string APPID;
    const std::string INSTERSTITIALUNITID;
    const std::string REWARD_ID;

private:
    std::unique_ptr<engine::adsdk::InterstitialAd> interstitial;
    std::unique_ptr<engine::adsdk::RewardedAd> rewardedAd;

public:
    // The status words' values besides 0 (nothing new).
    static constexpr int REWARD_FAILED = 1;  // failed to show
    static constexpr int REWARD_EARNED = 2;
    static constexpr int REWARD_CLOSED = 3;  // closed before the reward was earned
    static constexpr int INTERSTITIAL_CLOSED = 1;
    static constexpr int INTERSTITIAL_FAILED = 2;  // failed to show
    std::atomic<int> rewardStatus{0};
    std::atomic<int> interstitialStatus{0};

    void Activate();
    bool IsReady() const;  // the network has reported that it is up
    bool IsInterstitialReady() const;
    void ShowInterstitial();
    bool IsRewardReady() const;
    void ShowRewarded();

    // Notifications of the rewarded advert (delivery thread).
    void HandleRewardedAdFailedToLoad(engine::adsdk::RewardedAd& sender,
                                      const engine::adsdk::AdError& args);
    void HandleRewardedAdFailedToShow(engine::adsdk::RewardedAd& sender,
                                      const engine::adsdk::AdError& args);
    void HandleRewardedAdClosed(engine::adsdk::RewardedAd& sender);
    void HandleUserEarnedReward(engine::adsdk::RewardedAd& sender,
                                const engine::adsdk::Reward& args);

    // How long the next failed load of each advert waits before it is asked again.
    float InterstitialRetryPause() const { return interstitialRetryPause; }
    float RewardedRetryPause() const { return rewardedRetryPause; }

private:
    void RequestInterstitial();
    void OnInterstitialClosed(engine::adsdk::InterstitialAd& sender);
    void OnInterstitialFailedToLoad(engine::adsdk::InterstitialAd& sender,
                                    const engine::adsdk::AdError& args);
    void RequestRewarded();

    // Asks the main loop to run `request` after `pause` seconds, unless the handler is gone.
    void RequestLater(void (MobileAdsHandler::*request)(), float pause);
    // The pause to wait now; the next one is twice as long, at most MAX_RETRY_PAUSE.
    static float TakePause(std::atomic<float>& pause);

    // Shared with the network's initialisation notification, which no advert object fences.
    std::shared_ptr<std::atomic<bool>> success = std::make_shared<std::atomic<bool>>(false);
    std::atomic<float> interstitialRetryPause{FIRST_RETRY_PAUSE};
    std::atomic<float> rewardedRetryPause{FIRST_RETRY_PAUSE};
    // The shown rewarded advert has earned its reward; its close then reports nothing more.
    std::atomic<bool> rewardEarned{false};
    engine::adsdk::MainLoop mainLoop;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // posts check it on the main loop
};

}  // namespace game
