// The ads coordinator and the two network handlers over the simulated networks: which network
// shows, what every outcome gives the game, the reload pauses, and the threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/driver/ScriptDriver.h"
#include "engine/adsdk/AdNetworks.h"
#include "engine/adsdk/MobileAds.h"
#include "engine/adsdk/VideoAds.h"
#include "engine/audio/AudioBackend.h"
#include "engine/core/Prefs.h"
#include "engine/core/World.h"
#include "game/ads/ExternalManager.h"

using namespace engine;
using engine::adsdk::Advert;
using engine::adsdk::Outcome;
using game::AdsGame;
using game::ExternalManager;
using AdsCondition = ExternalManager::AdsCondition;
using AdsEffect = ExternalManager::AdsEffect;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
const std::string kContent = RAGTAG_CONTENT_DIR;

// Writes down what the adverts do to the game, in order.
class Recorder : public AdsGame {
public:
    std::vector<std::string> log;
    void GiveSecondChance() override { log.push_back("GiveSecondChance"); }
    void CancelContinue() override { log.push_back("CancelContinue"); }
    void ShowEndlessResult() override { log.push_back("ShowEndlessResult"); }
    void AddMoney(AdsCondition c) override {
        log.push_back(c == AdsCondition::Success ? "AddMoney(Success)"
                      : c == AdsCondition::Skip  ? "AddMoney(Skip)"
                                                 : "AddMoney(Fail)");
    }
    void AnimateText(const std::string& text, float show, float close,
                     const std::string& audio) override {
        char buf[128];
        std::snprintf(buf, sizeof buf, "AnimateText(%s, %g, %g, %s)", text.c_str(), show, close,
                      audio.c_str());
        log.push_back(buf);
    }
    void PlayAudio(const std::string& name) override { log.push_back("PlayAudio(" + name + ")"); }
    // Counted apart from the log: every wait ends with it.
    int over = 0;
    void AdvertOver() override { ++over; }
};

void RunFor(World& w, float seconds) {
    long frames = std::lround(std::ceil(seconds * 60 - 1e-6));
    for (long i = 0; i < frames; ++i) w.RunFrame(kFrame);
}

// Frames until `done`, giving network one's thread time to speak between them (when nothing
// waits for it); false after about five seconds.
template <class Pred>
bool RunUntil(World& w, Pred done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        w.RunFrame(kFrame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class Ads : public ::testing::Test {
protected:
    void SetUp() override {
        adsdk::SetPresentation(adsdk::Presentation::Scripted);
        theGame = ExternalManager::Game();
        ExternalManager::SetGame(&game);
    }
    void TearDown() override {
        ExternalManager::SetGame(theGame);  // the battle's own, for the tests that play the game
        adsdk::SetPresentation(adsdk::Presentation::Scripted);
    }
    // The coordinator, activated, with the given adverts loaded on their networks.
    ExternalManager* Activated(World& w, std::vector<Advert> ready) {
        for (Advert a : ready) adsdk::SetAdvertReady(a, true);
        ExternalManager* ads = ExternalManager::Instance();
        ads->Activate();
        RunFor(w, 0.1f);
        return ads;
    }
    Recorder game;
    AdsGame* theGame = nullptr;
};

using AdsCoordinator = Ads;
using AdsHandlers = Ads;
using AdsRetry = Ads;
using AdsThreads = Ads;
using AdsPlayer = Ads;

// The real game around the adverts: the battle asks for them, switches the music off while
// they play and on again after; the automation driver plays it, headless.
class AdsInTheGame : public ::testing::Test {
protected:
    void SetUp() override {
        adsdk::SetPresentation(adsdk::Presentation::Scripted);
        ASSERT_TRUE(ExternalManager::Game());  // the battle's own receiver
        Prefs::Install(std::make_unique<PreferenceStore>());
        Audio::Install(MakeNullAudioBackend());
    }
    void TearDown() override {
        Audio::Install(nullptr);
        Prefs::Install(nullptr);
    }
};

}  // namespace

TEST_F(AdsCoordinator, CreatedWithTheHolderEnabledAndIdle) {
    World w({kContent, 0});
    ExternalManager* ads = ExternalManager::Instance();
    ASSERT_TRUE(ads);
    EXPECT_EQ(ads->entity().name, "Ads");  // made from Managers/ExternalManager
    EXPECT_TRUE(ads->enabled());
    EXPECT_FALSE(ads->isRewardVideo || ads->isInterstitialVideo);
    RunFor(w, 0.1f);
    // Not activated: nothing is ready. A show request shows nothing, and its wait ends in the
    // next outcome step as a failed show (never inside the request, before its caller has
    // switched the music off).
    EXPECT_FALSE(ads->IsRewardedVideoReady() || ads->IsInterstitialReady());
    ads->ShowRewardedVideo();
    EXPECT_TRUE(ads->enabled());
    EXPECT_TRUE(ads->isRewardVideo);
    EXPECT_FALSE(adsdk::CurrentShow());
    EXPECT_TRUE(game.log.empty());
    EXPECT_EQ(game.over, 0);
    RunFor(w, kFrame);
    EXPECT_EQ(game.log,
              (std::vector<std::string>{"AnimateText(Ad Fail, 1, 0.5, duck)", "CancelContinue"}));
    EXPECT_EQ(game.over, 1);
    EXPECT_FALSE(ads->isRewardVideo || ads->enabled());
}

TEST_F(AdsCoordinator, HeadlessNothingIsLoadedUntilAScriptSaysSo) {
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {});
    RunFor(w, 5);
    EXPECT_TRUE(ads->mobileAds.IsReady());
    EXPECT_FALSE(ads->IsRewardedVideoReady() || ads->IsInterstitialReady());
    adsdk::SetAdvertReady(Advert::Video, true);
    RunFor(w, kFrame);
    EXPECT_TRUE(ads->IsInterstitialReady());
    EXPECT_FALSE(ads->IsRewardedVideoReady());
    adsdk::SetAdvertReady(Advert::Rewarded, true);
    RunFor(w, kFrame);
    EXPECT_TRUE(ads->IsRewardedVideoReady());
}

// Both networks ready: network one shows, network two is not touched; only network two
// ready: it shows, and its handler ends the wait.
TEST_F(AdsCoordinator, TheFirstNetworkIsAskedFirstAndTheSecondIsTheFallback) {
    struct Case {
        bool interstitial;
        bool firstReady;
        Advert shown;
        std::vector<std::string> effect;
    };
    const Case cases[] = {
        {false, true, Advert::Rewarded, {"PlayAudio(diamond2)", "GiveSecondChance"}},
        {false, false, Advert::RewardedVideo, {"PlayAudio(diamond2)", "GiveSecondChance"}},
        {true, true, Advert::Interstitial, {"AddMoney(Skip)"}},
        {true, false, Advert::Video, {"AddMoney(Success)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(adsdk::AdvertName(c.shown));
        game.log.clear();
        World w({kContent, 0});
        std::vector<Advert> ready = {Advert::Video, Advert::RewardedVideo};
        if (c.firstReady) ready.insert(ready.end(), {Advert::Interstitial, Advert::Rewarded});
        ExternalManager* ads = Activated(w, ready);
        ads->setEnabled(false);  // as a later menu start leaves it
        ASSERT_TRUE(c.interstitial ? ads->IsInterstitialReady() : ads->IsRewardedVideoReady());

        if (c.interstitial)
            ads->ShowInterstitial();
        else
            ads->ShowRewardedVideo();
        EXPECT_TRUE(ads->enabled());
        EXPECT_EQ(c.interstitial ? ads->isInterstitialVideo : ads->isRewardVideo, true);
        RunFor(w, kFrame);
        std::optional<adsdk::Showing> on = adsdk::CurrentShow();
        ASSERT_TRUE(on);
        EXPECT_EQ(on->advert, c.shown);
        // The other network's advert of the same kind is still loaded: it was not touched.
        if (c.firstReady) {
            EXPECT_TRUE(c.interstitial ? ads->videoAds.IsInterstitialReady()
                                       : ads->videoAds.IsRewardReady());
        }

        RunFor(w, 1.1f);
        EXPECT_EQ(game.log, c.effect);
        EXPECT_FALSE(ads->isRewardVideo || ads->isInterstitialVideo);
        EXPECT_FALSE(ads->enabled());
    }
}

// Every way every advert can end, for the continue offer and for the bonus.
TEST_F(AdsCoordinator, EachOutcomeOfEachNetworkReachesTheGame) {
    enum Ask { Continue, Bonus, Interstitial };
    struct Case {
        Ask ask;
        Advert advert;
        Outcome outcome;
        std::vector<std::string> effect;
        AdsEffect last;
    };
    const std::string adFail = "AnimateText(Ad Fail, 1, 0.5, duck)";
    const Case cases[] = {
        {Continue,
         Advert::Rewarded,
         Outcome::Earned,
         {"PlayAudio(diamond2)", "GiveSecondChance"},
         AdsEffect::GiveSecondChance},
        {Continue,
         Advert::Rewarded,
         Outcome::FailShow,
         {adFail, "CancelContinue"},
         AdsEffect::CancelContinue},
        // Closed before the reward: turned down.
        {Continue,
         Advert::Rewarded,
         Outcome::Closed,
         {adFail, "CancelContinue"},
         AdsEffect::CancelContinue},
        {Continue,
         Advert::RewardedVideo,
         Outcome::Finished,
         {"PlayAudio(diamond2)", "GiveSecondChance"},
         AdsEffect::GiveSecondChance},
        {Continue,
         Advert::RewardedVideo,
         Outcome::Skipped,
         {adFail, "ShowEndlessResult"},
         AdsEffect::ShowEndlessResult},
        {Continue,
         Advert::RewardedVideo,
         Outcome::Failed,
         {adFail, "CancelContinue"},
         AdsEffect::CancelContinue},
        {Interstitial,
         Advert::Interstitial,
         Outcome::Closed,
         {"AddMoney(Skip)"},
         AdsEffect::AddMoneySkip},
        {Interstitial,
         Advert::Interstitial,
         Outcome::FailShow,
         {"AddMoney(Fail)"},
         AdsEffect::AddMoneyFail},
        {Interstitial,
         Advert::Video,
         Outcome::Finished,
         {"AddMoney(Success)"},
         AdsEffect::AddMoneySuccess},
        {Interstitial,
         Advert::Video,
         Outcome::Skipped,
         {"AddMoney(Skip)"},
         AdsEffect::AddMoneySkip},
        {Interstitial, Advert::Video, Outcome::Failed, {"AddMoney(Fail)"}, AdsEffect::AddMoneyFail},
        {Bonus,
         Advert::Rewarded,
         Outcome::Earned,
         {"AddMoney(Success)"},
         AdsEffect::AddMoneySuccess},
        {Bonus, Advert::Rewarded, Outcome::FailShow, {"AddMoney(Fail)"}, AdsEffect::AddMoneyFail},
        {Bonus, Advert::Rewarded, Outcome::Closed, {"AddMoney(Skip)"}, AdsEffect::AddMoneySkip},
        {Bonus,
         Advert::RewardedVideo,
         Outcome::Finished,
         {"AddMoney(Success)"},
         AdsEffect::AddMoneySuccess},
        {Bonus,
         Advert::RewardedVideo,
         Outcome::Skipped,
         {"AddMoney(Skip)"},
         AdsEffect::AddMoneySkip},
        {Bonus,
         Advert::RewardedVideo,
         Outcome::Failed,
         {"AddMoney(Fail)"},
         AdsEffect::AddMoneyFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ask == Bonus ? "bonus " : "") + adsdk::AdvertName(c.advert) +
                     " " + adsdk::OutcomeName(c.outcome));
        game.log.clear();
        game.over = 0;
        World w({kContent, 0});
        ExternalManager* ads = Activated(w, {c.advert});
        adsdk::SetNextOutcome(c.advert, c.outcome);
        if (c.ask == Continue)
            ads->ShowRewardedVideo();
        else if (c.ask == Bonus)
            ads->ShowRewardedBonus();
        else
            ads->ShowInterstitial();
        ASSERT_TRUE(adsdk::CurrentShow());

        RunFor(w, 0.9f);  // the outcome comes about a second after the show
        EXPECT_TRUE(game.log.empty());
        RunFor(w, 0.2f);
        EXPECT_EQ(game.log, c.effect);
        EXPECT_EQ(ads->lastEffect, c.last);
        // Every ending ends the wait, and the game hears so once.
        EXPECT_EQ(game.over, 1);
        EXPECT_FALSE(ads->enabled());
        EXPECT_FALSE(ads->isRewardVideo || ads->isInterstitialVideo || ads->isRewardBonus);
        EXPECT_EQ(ads->mobileAds.rewardStatus, 0);
        EXPECT_EQ(ads->mobileAds.interstitialStatus, 0);
        // Network one replaces a shown advert with a fresh one, whatever the outcome.
        RunFor(w, 0.1f);
        if (adsdk::NetworkOf(c.advert) == 1) {
            EXPECT_TRUE(c.advert == Advert::Rewarded ? ads->mobileAds.IsRewardReady()
                                                     : ads->mobileAds.IsInterstitialReady());
        }
    }
}

TEST_F(AdsCoordinator, ALaterInterstitialPaysAfterASecondNetworkRewardedVideo) {
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {Advert::RewardedVideo, Advert::Interstitial});
    ads->ShowRewardedVideo();
    RunFor(w, 1.1f);
    ASSERT_EQ(game.log, (std::vector<std::string>{"PlayAudio(diamond2)", "GiveSecondChance"}));
    ads->ShowInterstitial();
    RunFor(w, 1.1f);
    EXPECT_EQ(game.log.back(), "AddMoney(Skip)");
    EXPECT_FALSE(ads->enabled());
}

// A rewarded advert closed before the reward ends its wait; a fresh one is loaded, and the next
// request pays as usual.
TEST_F(AdsCoordinator, AfterAnAdvertTurnedDownTheNextOnePaysAsUsual) {
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {Advert::Rewarded});
    adsdk::SetNextOutcome(Advert::Rewarded, Outcome::Closed);
    ads->ShowRewardedVideo();
    RunFor(w, 1.2f);
    EXPECT_EQ(game.log.back(), "CancelContinue");
    EXPECT_FALSE(ads->isRewardVideo || ads->enabled());
    ASSERT_TRUE(ads->IsRewardedVideoReady());
    game.log.clear();
    ads->ShowRewardedVideo();
    RunFor(w, 1.1f);
    EXPECT_EQ(game.log, (std::vector<std::string>{"PlayAudio(diamond2)", "GiveSecondChance"}));
    EXPECT_EQ(game.over, 2);
}

TEST_F(AdsHandlers, SecondNetworkReadinessFlags) {
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {});
    game::VideoAdsHandler& video = ads->videoAds;
    EXPECT_FALSE(video.advertisementVideoReady || video.advertisementRewardReady);
    video.OnVideoAdsReady("Video");  // names are exact
    video.OnVideoAdsReady("banner");
    EXPECT_FALSE(video.advertisementVideoReady || video.advertisementRewardReady);

    adsdk::SetAdvertReady(Advert::Video, true);
    adsdk::SetAdvertReady(Advert::RewardedVideo, true);
    RunFor(w, kFrame);  // the network says so on the main loop
    EXPECT_TRUE(video.advertisementVideoReady && video.advertisementRewardReady);

    // A finished "video" refreshes its flag from the network (ready again, or not); a finished
    // "rewardedVideo" leaves its flag as it was.
    adsdk::SetAdvertReady(Advert::Video, false);
    adsdk::SetAdvertReady(Advert::RewardedVideo, false);
    video.OnVideoAdsDidFinish("video", adsdk::ShowResult::Finished);
    video.OnVideoAdsDidFinish("rewardedVideo", adsdk::ShowResult::Finished);
    EXPECT_FALSE(video.advertisementVideoReady);
    EXPECT_TRUE(video.advertisementRewardReady);

    // Another placement's end changes nothing but ends the wait; a result outside the three
    // does nothing at all.
    game.log.clear();
    ads->isRewardVideo = ads->isInterstitialVideo = true;
    ads->setEnabled(true);
    video.OnVideoAdsDidFinish("video", static_cast<adsdk::ShowResult>(7));
    EXPECT_TRUE(ads->enabled() && ads->isInterstitialVideo);
    video.OnVideoAdsDidFinish("banner", adsdk::ShowResult::Finished);
    EXPECT_TRUE(game.log.empty());
    EXPECT_TRUE(ads->isRewardVideo && ads->isInterstitialVideo);
    EXPECT_FALSE(ads->enabled());
}

// Malformed identifiers in the settings: the networks refuse them, so nothing is ever ready.
TEST_F(AdsHandlers, MalformedIdentifiersNeverLoad) {
    World w({{std::string(RAGTAG_TEST_CONTENT_DIR) + "/ads-bad", kContent}, 0});
    ExternalManager* ads = Activated(
        w, {Advert::Interstitial, Advert::Rewarded, Advert::Video, Advert::RewardedVideo});
    RunFor(w, 3);
    EXPECT_EQ(ads->videoAds.GameId(), "47193O6");
    EXPECT_FALSE(adsdk::VideoAds::IsInitialized());
    EXPECT_FALSE(ads->IsInterstitialReady() || ads->IsRewardedVideoReady());
    EXPECT_GT(ads->mobileAds.InterstitialRetryPause(), 1);  // failing, and paced
    EXPECT_GT(ads->mobileAds.RewardedRetryPause(), 1);
}

TEST(AdsIdentifiers, FormsOfTheIdentifiers) {
    using adsdk::MobileAds;
    EXPECT_TRUE(MobileAds::IsApplicationId("acct-1~0123456789"));
    EXPECT_TRUE(MobileAds::IsUnitId("acct-1/0123456789"));
    for (const char* bad : {"acct/0123456789", "~0123456789", "acct~012345678", "acct~01234567890",
                            "ac ct~0123456789", "acct~01234x6789", ""})
        EXPECT_FALSE(MobileAds::IsApplicationId(bad)) << bad;
    EXPECT_FALSE(MobileAds::IsUnitId("acct~0123456789"));
    EXPECT_TRUE(adsdk::VideoAds::IsGameId("4719306"));
    for (const char* bad : {"471930", "47193066", "47193a6", ""})
        EXPECT_FALSE(adsdk::VideoAds::IsGameId(bad)) << bad;
    // The game's own settings have the right forms.
    World w({kContent, 0});
    game::MobileAdsHandler mobile;
    game::VideoAdsHandler video;
    EXPECT_TRUE(MobileAds::IsApplicationId(mobile.APPID)) << mobile.APPID;
    EXPECT_TRUE(MobileAds::IsUnitId(mobile.INSTERSTITIALUNITID)) << mobile.INSTERSTITIALUNITID;
    EXPECT_TRUE(MobileAds::IsUnitId(mobile.REWARD_ID)) << mobile.REWARD_ID;
    EXPECT_NE(mobile.INSTERSTITIALUNITID, mobile.REWARD_ID);
    EXPECT_TRUE(adsdk::VideoAds::IsGameId(video.GameId())) << video.GameId();
}

// While network one cannot load, each new request waits twice as long as the last, from 1 s
// up to 60 s; a load that succeeds starts the pauses again from 1 s.
TEST_F(AdsRetry, FailedLoadsArePacedAndASuccessResetsThePause) {
    for (Advert advert : {Advert::Interstitial, Advert::Rewarded}) {
        SCOPED_TRACE(adsdk::AdvertName(advert));
        World w({kContent, 0});
        adsdk::SetAdvertReady(advert, false);
        ExternalManager* ads = ExternalManager::Instance();
        auto pause = [&] {
            return advert == Advert::Interstitial ? ads->mobileAds.InterstitialRetryPause()
                                                  : ads->mobileAds.RewardedRetryPause();
        };
        auto ready = [&] {
            return advert == Advert::Interstitial ? ads->mobileAds.IsInterstitialReady()
                                                  : ads->mobileAds.IsRewardReady();
        };
        ads->Activate();
        // Each failure doubles the pause: the time between two failures is the pause waited.
        std::vector<int> failures;
        float last = pause();
        for (int frame = 1; frame <= 60 * 100 && last < 60; ++frame) {
            w.RunFrame(kFrame);
            if (pause() != last) failures.push_back(frame);
            last = pause();
        }
        ASSERT_EQ(failures.size(), 6u);
        const float expected[] = {1, 2, 4, 8, 16};
        for (std::size_t i = 0; i + 1 < failures.size(); ++i)
            EXPECT_NEAR((failures[i + 1] - failures[i]) / 60.0f, expected[i], 1.5f / 60) << i;
        // The sixth failure waits 32 s: an advert that comes back meanwhile is only loaded by
        // that request, which succeeds and resets the pause.
        RunFor(w, 31.5f);
        adsdk::SetAdvertReady(advert, true);
        RunFor(w, 0.4f);
        EXPECT_FALSE(ready());
        RunFor(w, 0.2f);
        EXPECT_TRUE(ready());
        EXPECT_EQ(pause(), 1);

        // Offline again: the loaded advert is withdrawn, and the first retry comes after 1 s.
        adsdk::SetAdvertReady(advert, false);
        RunFor(w, 2 * kFrame);
        EXPECT_FALSE(ready());
        EXPECT_EQ(pause(), 2);
        // Up to the cap: after 32 s the pause stays at 60 s.
        for (int frame = 0; frame < 60 * 100 && pause() < 60; ++frame) w.RunFrame(kFrame);
        ASSERT_EQ(pause(), 60);
        RunFor(w, 32.1f);  // the 32 s request has failed; the next one waits 60 s
        EXPECT_EQ(pause(), 60);
        RunFor(w, 59.5f);
        adsdk::SetAdvertReady(advert, true);
        RunFor(w, 0.4f);
        EXPECT_FALSE(ready());
        RunFor(w, 0.2f);
        EXPECT_TRUE(ready());
        EXPECT_EQ(pause(), 1);
    }
}

// Closes and failed shows reload at once, without the pause.
TEST_F(AdsRetry, ClosesAndFailedShowsReloadAtOnce) {
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {Advert::Rewarded, Advert::Interstitial});
    adsdk::SetNextOutcome(Advert::Rewarded, Outcome::FailShow);
    ads->ShowRewardedVideo();
    RunFor(w, 1 + 3 * kFrame);
    EXPECT_EQ(game.log.back(), "CancelContinue");
    EXPECT_TRUE(ads->IsRewardedVideoReady());
    ads->ShowInterstitial();
    RunFor(w, 1 + 3 * kFrame);
    EXPECT_EQ(game.log.back(), "AddMoney(Skip)");
    EXPECT_TRUE(ads->mobileAds.IsInterstitialReady());
}

TEST_F(AdsThreads, NetworkOneNotifiesOnItsOwnThreadAndNeverAfterDestroy) {
    World w;
    adsdk::SetAdvertReady(Advert::Interstitial, true);
    adsdk::MobileAds::Initialize(nullptr);  // no content: no application identifier
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<bool> failed{false};
    std::atomic<bool> elsewhere{false};
    {
        adsdk::InterstitialAd ad("acct/0123456789");
        ad.OnAdFailedToLoad = [&](adsdk::InterstitialAd&, const adsdk::AdError&) {
            failed = true;
            elsewhere = std::this_thread::get_id() != main;
        };
        ad.LoadAd(adsdk::AdRequest::Builder().Build());
        RunFor(w, 2 * kFrame);
        EXPECT_TRUE(failed);
        EXPECT_TRUE(elsewhere);
    }
    // An advert destroyed while its notification is queued says nothing.
    std::atomic<bool> heard{false};
    auto ad = std::make_unique<adsdk::InterstitialAd>("acct/0123456789");
    ad->OnAdFailedToLoad = [&](adsdk::InterstitialAd&, const adsdk::AdError&) { heard = true; };
    ad->LoadAd(adsdk::AdRequest::Builder().Build());
    ad.reset();
    RunFor(w, 2 * kFrame);
    EXPECT_FALSE(heard);
}

// With the overlay deciding (no headless flush), network one's notifications really race the
// main loop: the coordinator polls its atomic status words frame by frame.
TEST_F(AdsThreads, TheCoordinatorPicksUpAsynchronousReports) {
    adsdk::SetPresentation(adsdk::Presentation::Player);
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {});
    for (int round = 0; round < 20; ++round) {
        game.log.clear();
        ASSERT_TRUE(RunUntil(w, [&] { return ads->mobileAds.IsRewardReady(); }));
        ads->ShowRewardedVideo();
        RunFor(w, adsdk::kAdvertSeconds);
        ASSERT_TRUE(adsdk::EndShow(adsdk::PlayerEnd::Watched));
        ASSERT_TRUE(RunUntil(w, [&] { return !ads->isRewardVideo; }));
        ASSERT_EQ(game.log, (std::vector<std::string>{"PlayAudio(diamond2)", "GiveSecondChance"}));
        EXPECT_FALSE(ads->enabled());
    }
}

// The windowed game's overlay: what is on screen, and how the player may end it.
TEST_F(AdsPlayer, TheOverlayDecidesHowAnAdvertEnds) {
    adsdk::SetPresentation(adsdk::Presentation::Player);
    World w({kContent, 0});
    ExternalManager* ads = Activated(w, {});
    // Everything stays loaded.
    ASSERT_TRUE(ads->mobileAds.IsRewardReady() && ads->mobileAds.IsInterstitialReady());
    ASSERT_TRUE(ads->videoAds.IsRewardReady() && ads->videoAds.IsInterstitialReady());

    // Network one's interstitial: no skip; Close only at the end.
    ads->ShowInterstitial();
    RunFor(w, kFrame);
    std::optional<adsdk::Showing> on = adsdk::CurrentShow();
    ASSERT_TRUE(on);
    EXPECT_EQ(on->advert, Advert::Interstitial);
    EXPECT_LT(on->skipAfter, 0);
    EXPECT_FALSE(adsdk::EndShow(adsdk::PlayerEnd::Skipped));
    EXPECT_FALSE(adsdk::EndShow(adsdk::PlayerEnd::Watched));
    RunFor(w, adsdk::kAdvertSeconds);
    ASSERT_TRUE(adsdk::CurrentShow());
    EXPECT_GE(adsdk::CurrentShow()->elapsed, adsdk::kAdvertSeconds);
    EXPECT_TRUE(adsdk::EndShow(adsdk::PlayerEnd::Watched));
    ASSERT_TRUE(RunUntil(w, [&] { return !ads->isInterstitialVideo; }));
    EXPECT_EQ(game.log, (std::vector<std::string>{"AddMoney(Skip)"}));
    EXPECT_FALSE(adsdk::CurrentShow());

    // Network two's skippable video (asked for directly: network one, first in line, is
    // always loaded here): Skip after 5 s.
    game.log.clear();
    ads->videoAds.ShowInterstitial();
    ads->isInterstitialVideo = true;
    ads->setEnabled(true);
    RunFor(w, kFrame);
    on = adsdk::CurrentShow();
    ASSERT_TRUE(on);
    EXPECT_EQ(on->advert, Advert::Video);
    EXPECT_EQ(on->skipAfter, adsdk::kSkipAfterSeconds);
    RunFor(w, 4);
    EXPECT_FALSE(adsdk::EndShow(adsdk::PlayerEnd::Skipped));
    RunFor(w, 1.1f);
    EXPECT_TRUE(adsdk::EndShow(adsdk::PlayerEnd::Skipped));
    RunFor(w, kFrame);
    EXPECT_EQ(game.log, (std::vector<std::string>{"AddMoney(Skip)"}));
    EXPECT_FALSE(ads->enabled());
}

// Every way an advert can end, on both networks, for each of the game's uses of it: the bonus
// button in the campaign (an interstitial) and in endless mode (a rewarded advert), and the
// continue offer of a lost endless run. Each one ends the coordinator's wait and brings the
// music back, also into the next run after the run is over.
TEST_F(AdsInTheGame, EveryEndOfEveryAdvertEndsTheWaitAndBringsTheMusicBack) {
    enum Use { Bonus, EndlessBonus, Continue };
    enum Ending { Watched, Skipped, ClosedEarly, FailedToLoad, FailedToShow };
    struct Case {
        Use use;
        int network;
        Ending ending;
        AdsEffect effect;
        float money;  // the bonus uses: the money afterwards
    };
    using E = AdsEffect;
    // Network one has no Skip: the player closes its advert, before the reward or not.
    // Network two reports a video closed early as skipped. A failed load: the advert was there
    // when the game looked, and is gone when the player asks for it.
    const Case cases[] = {
        {Bonus, 1, Watched, E::AddMoneySkip, 950},
        {Bonus, 1, Skipped, E::AddMoneySkip, 950},
        {Bonus, 1, ClosedEarly, E::AddMoneySkip, 950},
        {Bonus, 1, FailedToLoad, E::None, 650},  // "NO MORE BONUS!", the music never off
        {Bonus, 1, FailedToShow, E::AddMoneyFail, 850},
        {Bonus, 2, Watched, E::AddMoneySuccess, 1050},
        {Bonus, 2, Skipped, E::AddMoneySkip, 950},
        {Bonus, 2, ClosedEarly, E::AddMoneySkip, 950},
        {Bonus, 2, FailedToLoad, E::None, 650},
        {Bonus, 2, FailedToShow, E::AddMoneyFail, 850},
        {EndlessBonus, 1, Watched, E::AddMoneySuccess, 1100},
        {EndlessBonus, 1, Skipped, E::AddMoneySkip, 1000},
        {EndlessBonus, 1, ClosedEarly, E::AddMoneySkip, 1000},
        {EndlessBonus, 1, FailedToLoad, E::None, 700},
        {EndlessBonus, 1, FailedToShow, E::AddMoneyFail, 900},
        {EndlessBonus, 2, Watched, E::AddMoneySuccess, 1100},
        {EndlessBonus, 2, Skipped, E::AddMoneySkip, 1000},
        {EndlessBonus, 2, ClosedEarly, E::AddMoneySkip, 1000},
        {EndlessBonus, 2, FailedToLoad, E::None, 700},
        {EndlessBonus, 2, FailedToShow, E::AddMoneyFail, 900},
        {Continue, 1, Watched, E::GiveSecondChance, 0},
        {Continue, 1, Skipped, E::CancelContinue, 0},
        {Continue, 1, ClosedEarly, E::CancelContinue, 0},
        {Continue, 1, FailedToLoad, E::CancelContinue, 0},
        {Continue, 1, FailedToShow, E::CancelContinue, 0},
        {Continue, 2, Watched, E::GiveSecondChance, 0},
        {Continue, 2, Skipped, E::ShowEndlessResult, 0},
        {Continue, 2, ClosedEarly, E::ShowEndlessResult, 0},
        {Continue, 2, FailedToLoad, E::CancelContinue, 0},
        {Continue, 2, FailedToShow, E::CancelContinue, 0},
    };
    const char* useNames[] = {"bonus", "endless bonus", "continue"};
    const char* endingNames[] = {"watched", "skipped", "closed early", "failed to load",
                                 "failed to show"};
    const char* effectNames[] = {"None",
                                 "GiveSecondChance",
                                 "CancelContinue",
                                 "ShowEndlessResult",
                                 "AddMoneySuccess",
                                 "AddMoneySkip",
                                 "AddMoneyFail"};
    for (const Case& c : cases) {
        const std::string trace = std::string(useNames[c.use]) + ", network " +
                                  std::to_string(c.network) + ", " + endingNames[c.ending];
        SCOPED_TRACE(trace);
        World w({kContent, 0});
        w.LoadSceneNow(0);
        std::ostringstream out, err;
        driver::ScriptDriver script(w, "table", out, err);
        int line = 0;
        bool ok = true;
        auto run = [&](const std::string& text) {
            if (!ok) return;
            const int code = script.RunLine(text, ++line);
            if (code != driver::kScriptOk) {
                ADD_FAILURE() << text << ": " << err.str();
                ok = false;
            }
        };
        const bool interstitial = c.use == Bonus;
        const std::string net = std::to_string(c.network) + " ";
        const std::string advert =
            net + (interstitial ? (c.network == 1 ? "interstitial" : "video")
                                : (c.network == 1 ? "rewarded" : "rewardedVideo"));
        run("ads " + advert + " ready");
        run("frames 1");  // the menu starts: both networks are activated
        run("wait 1");
        run(c.use == Bonus ? "set Database.continueLevel 0" : "set Database.IsEndless true");
        run("call Database.ChangeScene 1");
        run("frames 2");
        run("wait 1.1");
        run("expect AudioManager.IsBGMOn true");
        if (c.use == Continue) {
            run("click UnitButton0");
            run("tapworld 0 -8");
            run("click StartButton");
            run("frames 1");
            run("call BattleSystem.Team1Stats[0].Death");
            run("wait 1");
            run("expect active:ContinueEndlessBlocker true");
        }
        switch (c.ending) {
            case Watched:
                break;
            case Skipped:
            case ClosedEarly:
                run("adoutcome " + advert + (c.network == 1 ? " closed" : " skipped"));
                break;
            case FailedToShow:
                run("adoutcome " + advert + (c.network == 1 ? " failshow" : " failed"));
                break;
            case FailedToLoad:
                run("ads " + advert + " none");
                run("frames 2");
                break;
        }
        const bool asked = !(c.use != Continue && c.ending == FailedToLoad);
        run(c.use == Continue ? "click ContinueYesButton" : "click BonusButton");
        if (asked) run("expect AudioManager.IsBGMOn false");  // while it plays
        run("wait 1.5");
        run("expect ExternalManager.isRewardVideo false");
        run("expect ExternalManager.isInterstitialVideo false");
        if (asked) run("expect ExternalManager.enabled false");
        run(std::string("expect ExternalManager.lastEffect ") +
            effectNames[static_cast<int>(c.effect)]);
        run("expect AudioManager.IsBGMOn true");
        run("expect AudioManager._audioMixer.BGMVol 0");
        if (c.use != Continue) {
            char money[32];
            std::snprintf(money, sizeof money, "%g", c.money);
            run(std::string("expect BattleSystem.currMoney ") + money);
        } else if (c.effect != E::GiveSecondChance) {
            // The run is over; the next one plays with its music.
            run("wait 1");
            run("call BattleSystem.RetryEndless");
            run("frames 2");
            run("wait 1.1");
            run("expect scene 2");
            run("expect AudioManager.IsBGMOn true");
        }
        EXPECT_FALSE(adsdk::CurrentShow());
    }
}

// A player who switched the music off in the settings gets none back after an advert.
TEST_F(AdsInTheGame, TheMusicStaysOffForAPlayerWhoSwitchedItOff) {
    World w({kContent, 0});
    w.LoadSceneNow(0);
    std::ostringstream out, err;
    driver::ScriptDriver script(w, "muted", out, err);
    int line = 0;
    for (const char* text :
         {"set prefs:IsBGMMuted 1", "ads 1 interstitial ready", "frames 1", "wait 1",
          "expect AudioManager.IsBGMOn false", "set Database.continueLevel 0",
          "call Database.ChangeScene 1", "frames 2", "wait 1.1", "click BonusButton", "wait 1.5",
          "expect ExternalManager.lastEffect AddMoneySkip", "expect BattleSystem.currMoney 950",
          "expect AudioManager.IsBGMOn false", "expect AudioManager._audioMixer.BGMVol -80"})
        ASSERT_EQ(script.RunLine(text, ++line), driver::kScriptOk) << text << ": " << err.str();
}
