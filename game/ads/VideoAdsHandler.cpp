/*
 * Plays network two's videos and turns their results into calls on the game. Activate registers
 * the handler as listener; a show request from the coordinator then leads to OnVideoAdsDidFinish,
 * which finds the coordinator through its singleton, reads isRewardBonus to tell a bonus from a
 * continue, makes the outcome's calls and ends the wait. The coordinator's status polling plays no
 * part in this path.
 */
#include "game/ads/VideoAdsHandler.h"

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "game/ads/ExternalManager.h"

namespace game {

using engine::adsdk::ShowResult;
using engine::adsdk::VideoAds;
using AdsCondition = ExternalManager::AdsCondition;

VideoAdsHandler::VideoAdsHandler() {
    // Without a current world or its content, gameId stays empty.
    if (engine::World::HasCurrent())
        if (engine::Content* content = engine::World::Current().content())
            gameId = content->Setting("adsGameId");
}

VideoAdsHandler::~VideoAdsHandler() {
    // The network holds a plain pointer to this object, so it must be withdrawn before the object
    // dies; a handler that was never activated has nothing to withdraw.
    if (listening) VideoAds::RemoveListener(this);
}

void VideoAdsHandler::Activate() {
    // The flags start from the network's present state and are then raised by OnVideoAdsReady. The
    // listener is added before Initialize so that a placement which becomes ready during
    // initialisation is not missed.
    advertisementRewardReady = VideoAds::IsReady(REWARD_ID);
    advertisementVideoReady = VideoAds::IsReady(VIDEO_ID);
    VideoAds::AddListener(this);
    listening = true;
    VideoAds::Initialize(gameId, false);
}

void VideoAdsHandler::ShowReward() {
    VideoAds::Show(REWARD_ID);
}
void VideoAdsHandler::ShowInterstitial() {
    VideoAds::Show(VIDEO_ID);
}
bool VideoAdsHandler::IsInterstitialReady() const {
    return VideoAds::IsReady(VIDEO_ID);
}
bool VideoAdsHandler::IsRewardReady() const {
    return VideoAds::IsReady(REWARD_ID);
}

void VideoAdsHandler::OnVideoAdsReady(std::string surfacingId) {
    if (surfacingId == REWARD_ID)
        advertisementRewardReady = true;
    else if (surfacingId == VIDEO_ID)
        advertisementVideoReady = true;
}

void VideoAdsHandler::OnVideoAdsDidFinish(std::string surfacingId, ShowResult showResult) {
    if (showResult != ShowResult::Failed && showResult != ShowResult::Skipped &&
        showResult != ShowResult::Finished)
        return;
    // No coordinator means there is no wait to end and no way to the game, so the result is
    // dropped.
    ExternalManager* ads = ExternalManager::Instance();
    if (!ads) return;
    if (surfacingId == REWARD_ID) {
        // A rewarded video asked for by the bonus button pays the bonus; otherwise it is the
        // continue offer's.
        if (ads->isRewardBonus) {
            // Finished pays as Success and Skipped as Skip; the check at the top has let only
            // Failed through besides these, so the last case is Fail.
            ads->AddMoney(showResult == ShowResult::Finished  ? AdsCondition::Success
                          : showResult == ShowResult::Skipped ? AdsCondition::Skip
                                                              : AdsCondition::Fail);
        } else if (showResult == ShowResult::Failed) {
            ads->AnimateText("Ad Fail", 1, 0.5f, "duck");
            ads->CancelContinue();
        } else if (showResult == ShowResult::Skipped) {
            ads->AnimateText("Ad Fail", 1, 0.5f, "duck");
            ads->ShowEndlessResult();
        } else {
            ads->PlayAudio("diamond2");
            ads->GiveSecondChance();
        }
        // Comes after the outcome's calls, because EndWait clears isRewardBonus, which the choice
        // above depends on, and then tells the game that the advert is over.
        ads->EndWait(true);
    } else if (surfacingId == VIDEO_ID) {
        ads->AddMoney(showResult == ShowResult::Finished  ? AdsCondition::Success
                      : showResult == ShowResult::Skipped ? AdsCondition::Skip
                                                          : AdsCondition::Fail);
        // Asked anew, since the video just played may have used up the loaded one.
        advertisementVideoReady = VideoAds::IsReady(VIDEO_ID);
        ads->EndWait(false);
    } else {
        ads->setEnabled(false);
    }
}

void VideoAdsHandler::OnVideoAdsDidError(std::string) {}
// A start changes nothing: the wait has been open since the show request.
void VideoAdsHandler::OnVideoAdsDidStart(std::string) {}

}  // namespace game
