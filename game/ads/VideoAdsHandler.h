#pragma once
// The second advertising network's handler, owned by the ads coordinator and the network's
// listener. The network keeps its two placements loaded by itself: "video" (a skippable
// video, the interstitial) and "rewardedVideo". Its notifications arrive on the main loop, so
// the handler acts on the game directly when a video ends, then ends the coordinator's wait.
#include <string>

#include "engine/adsdk/VideoAds.h"

namespace game {

class VideoAdsHandler : public engine::adsdk::VideoAdsListener {
public:
    // The game identifier is the setting "adsGameId" (content/settings.json).
    VideoAdsHandler();
    ~VideoAdsHandler() override;
    VideoAdsHandler(const VideoAdsHandler&) = delete;
    VideoAdsHandler& operator=(const VideoAdsHandler&) = delete;

private:
    std::string gameId;

public:
    // Last known readiness of the two placements, for whoever wants to look; the readiness
    // queries below ask the network itself.
    bool advertisementRewardReady = false;
    bool advertisementVideoReady = false;
    static constexpr const char* VIDEO_ID = "video";
    static constexpr const char* REWARD_ID = "rewardedVideo";

    void Activate();
    void ShowReward();
    void ShowInterstitial();
    bool IsInterstitialReady() const;
    bool IsRewardReady() const;
    const std::string& GameId() const { return gameId; }

    void OnVideoAdsReady(std::string surfacingId) override;
    void OnVideoAdsDidFinish(std::string surfacingId,
                             engine::adsdk::ShowResult showResult) override;
    void OnVideoAdsDidError(std::string message) override;
    void OnVideoAdsDidStart(std::string surfacingId) override;

private:
    bool listening = false;
};

}  // namespace game
