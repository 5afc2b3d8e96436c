#pragma once
// Network two: a video advertising network. It is initialised with a game identifier (seven
// digits) and a test-mode switch, keeps its placements loaded by itself, answers readiness and
// shows by placement name, and tells its one listener about it on the main loop.
#include <string>

#include "engine/adsdk/AdNetworks.h"

namespace engine::adsdk {

enum class ShowResult { Failed, Skipped, Finished };

class VideoAdsListener {
public:
    virtual ~VideoAdsListener() = default;
    virtual void OnVideoAdsReady(std::string placementId) = 0;
    virtual void OnVideoAdsDidError(std::string message) = 0;
    virtual void OnVideoAdsDidStart(std::string placementId) = 0;
    virtual void OnVideoAdsDidFinish(std::string placementId, ShowResult showResult) = 0;
};

class VideoAds {
public:
    static constexpr const char* kVideoPlacement = "video";
    static constexpr const char* kRewardedVideoPlacement = "rewardedVideo";

    // A malformed game identifier is reported as an error and leaves the network off.
    static void Initialize(const std::string& gameId, bool testMode);
    static bool IsInitialized();
    static bool IsGameId(const std::string& s);
    // The one listener; a new one replaces the old. Remove it before it goes away.
    static void AddListener(VideoAdsListener* listener);
    static void RemoveListener(VideoAdsListener* listener);
    static bool IsReady(const std::string& placementId);
    // A placement that is not ready (or unknown) finishes as Failed.
    static void Show(const std::string& placementId);
};

}  // namespace engine::adsdk
