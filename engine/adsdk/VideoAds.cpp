/*
 * Answers network two's static calls from the current world's Core, under its mutex. Nothing here
 * calls the listener: starts, errors and refusals are queued as closures in toListener for the
 * main loop. A listener that calls back into VideoAds would lock the same mutex again, so it must
 * not be called with the lock held. Each closure receives the listener as its argument, so none
 * holds a pointer to a listener that may have been replaced meanwhile.
 */
#include "engine/adsdk/VideoAds.h"

#include <algorithm>
#include <cctype>

#include "engine/adsdk/Core.h"

namespace engine::adsdk {

using detail::Core;

namespace {

// 0 "video", 1 "rewardedVideo", -1 anything else (exact, case-sensitive).
int PlacementIndex(const std::string& placementId) {
    // The result doubles as the index into Core::placements, so callers must rule out -1 first.
    if (placementId == VideoAds::kVideoPlacement) return 0;
    if (placementId == VideoAds::kRewardedVideoPlacement) return 1;
    return -1;
}

}  // namespace

bool VideoAds::IsGameId(const std::string& s) {
    // The length test also rules out the empty string, for which all_of is true.
    return s.size() == 7 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

void VideoAds::Initialize(const std::string& gameId, bool testMode) {
    std::shared_ptr<Core> core = detail::CurrentCore();
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    // A malformed identifier returns before any field is touched, so an earlier successful call
    // stays in force.
    if (!IsGameId(gameId)) {
        std::string message = "'" + gameId + "' is not a game identifier";
        core->toListener.push_back(
            [message](VideoAdsListener& l) { l.OnVideoAdsDidError(message); });
        return;
    }
    core->gameId = gameId;
    core->testMode = testMode;
    core->init2 = true;
}

bool VideoAds::IsInitialized() {
    std::shared_ptr<Core> core = detail::CurrentCore();
    if (!core) return false;
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->init2;
}

void VideoAds::AddListener(VideoAdsListener* listener) {
    if (std::shared_ptr<Core> core = detail::CurrentCore()) {
        std::lock_guard<std::mutex> lock(core->mutex);
        core->listener = listener;
    }
}

void VideoAds::RemoveListener(VideoAdsListener* listener) {
    if (std::shared_ptr<Core> core = detail::CurrentCore()) {
        std::lock_guard<std::mutex> lock(core->mutex);
        // Compares first, so that a listener already replaced can't remove its successor.
        if (core->listener == listener) core->listener = nullptr;
    }
}

bool VideoAds::IsReady(const std::string& placementId) {
    std::shared_ptr<Core> core = detail::CurrentCore();
    int p = PlacementIndex(placementId);
    if (!core || p < 0) return false;
    std::lock_guard<std::mutex> lock(core->mutex);
    return core->Ready2(p);
}

void VideoAds::Show(const std::string& placementId) {
    std::shared_ptr<Core> core = detail::CurrentCore();
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    const int p = PlacementIndex(placementId);
    const std::string placement = placementId;
    // A refused show queues two notifications in this order: the error, then a Failed finish. The
    // strings are captured by value because the closures run after this call has returned.
    auto fail = [&](const std::string& message) {
        core->toListener.push_back(
            [message](VideoAdsListener& l) { l.OnVideoAdsDidError(message); });
        core->toListener.push_back([placement](VideoAdsListener& l) {
            l.OnVideoAdsDidFinish(placement, ShowResult::Failed);
        });
    };
    // The unknown name is tested first, since the later steps index by p. All three refusals come
    // before any state changes.
    if (p < 0) return fail("no placement '" + placementId + "'");
    if (!core->Ready2(p)) return fail("placement '" + placementId + "' is not ready");
    if (core->showing) return fail("another advert is on screen");

    const Advert advert = p == 0 ? Advert::Video : Advert::RewardedVideo;
    const bool player = CurrentPresentation() == Presentation::Player;
    Core::Placement& pl = core->placements[static_cast<std::size_t>(p)];
    pl.showing = true;
    pl.showStarted = core->now;
    pl.showEndsAt = core->now + kScriptedShowSeconds;
    // The ending is drawn when the show starts and kept in the placement; whatever is neither
    // Skipped nor Failed counts as Finished.
    Outcome o = core->TakeOutcome(advert);
    pl.result = o == Outcome::Skipped  ? ShowResult::Skipped
                : o == Outcome::Failed ? ShowResult::Failed
                                       : ShowResult::Finished;
    core->showing = true;
    core->playerEnded = false;
    // Placement 0 can be skipped from kSkipAfterSeconds on; the rewarded one gets -1, no skipping,
    // and is marked as rewarded.
    core->onScreen = Showing{advert, 0, player ? kAdvertSeconds : kScriptedShowSeconds,
                             p == 0 ? kSkipAfterSeconds : -1, p == 1};
    core->toListener.push_back(
        [placement](VideoAdsListener& l) { l.OnVideoAdsDidStart(placement); });
}

}  // namespace engine::adsdk
