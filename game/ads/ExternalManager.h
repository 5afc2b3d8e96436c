#pragma once
// The ads coordinator: the one place the game asks for adverts. It owns one handler per
// advertising network, answers whether an advert of a kind is ready, shows one from the first
// network that has one (network one first), and turns network one's reports, which arrive on
// another thread, into calls on the game on the main loop. Network two's handler acts on the
// game itself and then ends the coordinator's wait.
//
// Waiting for an outcome is the coordinator being enabled: a show request enables it, and its
// per-frame step disables it again once the outcome has been handed to the game. Every wait
// ends, however the advert ends (watched, skipped, closed early, failed, or nothing loaded to
// show), and the game then hears AdvertOver.
#include <string>

#include "engine/core/Registry.h"
#include "game/ads/MobileAdsHandler.h"
#include "game/ads/VideoAdsHandler.h"
#include "game/services/Singleton.h"

namespace game {

class AdsGame;

class ExternalManager : public Singleton<ExternalManager> {
    RAGTAG_COMPONENT(ExternalManager)
public:
    // How a bonus video ended; the battle controller's AddMoney turns it into money.
    enum class AdsCondition { Success = 0, Skip = 1, Fail = 2 };
    RAGTAG_NESTED_ENUM(AdsCondition, Success, Skip, Fail)

    // What the last advert that ended gave the game (for scripts and tests; the game itself is
    // told through AdsGame).
    enum class AdsEffect {
        None,
        GiveSecondChance,
        CancelContinue,
        ShowEndlessResult,
        AddMoneySuccess,
        AddMoneySkip,
        AddMoneyFail
    };
    RAGTAG_NESTED_ENUM(AdsEffect, None, GiveSecondChance, CancelContinue, ShowEndlessResult,
                       AddMoneySuccess, AddMoneySkip, AddMoneyFail)

    MobileAdsHandler mobileAds;
    VideoAdsHandler videoAds;
    bool isRewardVideo = false;        // a rewarded advert was shown; its outcome is awaited
    bool isInterstitialVideo = false;  // an interstitial was shown; its outcome is awaited
    bool isRewardBonus = false;        // the awaited rewarded advert pays a bonus, not a continue
    AdsEffect lastEffect = AdsEffect::None;

    void Awake() override;
    // The outcome step, every frame while enabled.
    void Update() override;

    // Initialises both networks and starts loading adverts; once per run of the application.
    void Activate();
    bool IsRewardedVideoReady() const;
    bool IsInterstitialReady() const;
    // A rewarded video for the continue offer: watched to the end gives GiveSecondChance,
    // a failure or a close before the reward CancelContinue, a skip on network two
    // ShowEndlessResult.
    void ShowRewardedVideo();
    // An interstitial for the bonus money: AddMoney with how it ended (a failure Fail).
    void ShowInterstitial();
    // A rewarded video for the bonus money (endless mode): AddMoney with how it ended
    // (watched Success, skipped or closed early Skip, failed Fail); the continue offer's calls
    // are not made.
    void ShowRewardedBonus();
    // With no advert of the kind loaded on either network, a show request shows nothing and
    // its wait ends in the next outcome step as a failed show.

    // The receiver of advert outcomes (the battle side); none: outcomes only set lastEffect.
    // Process-wide, so that it may be a static object that reaches the scene's controller
    // afresh each time.
    static void SetGame(AdsGame* game) { _game = game; }
    static AdsGame* Game() { return _game; }

private:
    friend class VideoAdsHandler;
    void ShowRewarded(bool bonus);
    // Ends the wait for the rewarded (or interstitial) advert: its flags cleared, the
    // coordinator disabled, the game told that the advert is over.
    void EndWait(bool rewarded);
    // Calls out to the game, each also noted in lastEffect.
    void GiveSecondChance();
    void CancelContinue();
    void ShowEndlessResult();
    void AddMoney(AdsCondition condition);
    void AnimateText(const std::string& text, float durationShow, float durationClose,
                     const std::string& audio);
    void PlayAudio(const std::string& name);

    static inline AdsGame* _game = nullptr;
    // A show request found nothing loaded; the next outcome step reports it as a failure.
    bool nothingToShowRewarded = false;
    bool nothingToShowInterstitial = false;
};

// What an advert's end does to the game. The battle side provides it: the continue offer's
// operations and the bonus payment of the scene's battle controller, its battle messages and
// the audio manager's sounds. Called on the main loop only.
class AdsGame {
public:
    virtual ~AdsGame() = default;
    virtual void GiveSecondChance() = 0;
    virtual void CancelContinue() = 0;
    virtual void ShowEndlessResult() = 0;
    virtual void AddMoney(ExternalManager::AdsCondition condition) = 0;
    virtual void AnimateText(const std::string& text, float durationShow, float durationClose,
                             const std::string& audio) = 0;
    virtual void PlayAudio(const std::string& name) = 0;
    // The advert the game asked for is over, however it ended; called once per wait, after the
    // outcome's calls. What the game paused for the advert (the music) resumes here.
    virtual void AdvertOver() = 0;
};

}  // namespace game
