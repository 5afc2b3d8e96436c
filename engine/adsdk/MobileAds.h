#pragma once
// Network one: a mobile advertising network. Interstitial and rewarded advert objects are made
// for a unit identifier, loaded with a request, asked whether they are loaded, shown and
// destroyed. Its notifications arrive on the network's own delivery thread, never on the main
// loop: a notification handler must only store what it learnt (atomically) or post work to
// the main loop (MainLoop in AdNetworks.h).
//
// Identifiers: the application identifier is the setting "adsAppId" of content/settings.json
// (the network reads it when it initialises, as a phone reads it from the app's manifest):
// an account identifier, "~" and ten digits. A unit identifier is the account identifier,
// "/" and ten digits. A malformed one makes every load fail.
//
// Objects are made, loaded, shown and destroyed on the main loop; their notification slots are
// filled before the first load. Destroying an object waits for a notification of it that is
// being delivered, and no notification of it is delivered afterwards.
#include <functional>
#include <memory>
#include <string>

#include "engine/adsdk/AdNetworks.h"

namespace engine::adsdk {

namespace detail {
struct Ad1;
class Core;
}  // namespace detail

struct InitializationStatus {
    bool ready = false;  // false when the application identifier is missing or malformed
};

struct AdError {
    std::string message;
};

struct Reward {
    std::string type = "coins";
    double amount = 1;
};

// An empty request: no targeting, no keywords.
class AdRequest {
public:
    class Builder {
    public:
        AdRequest Build() const { return AdRequest(); }
    };
};

class MobileAds {
public:
    // Starts the network; onComplete runs on the delivery thread once it is up.
    static void Initialize(std::function<void(const InitializationStatus&)> onComplete);
    // Whether s has the form of an application identifier (account "~" ten digits) or of a
    // unit identifier (account "/" ten digits).
    static bool IsApplicationId(const std::string& s);
    static bool IsUnitId(const std::string& s);
};

class InterstitialAd {
public:
    explicit InterstitialAd(std::string adUnitId);
    ~InterstitialAd();  // destroys it
    InterstitialAd(const InterstitialAd&) = delete;
    InterstitialAd& operator=(const InterstitialAd&) = delete;
    const std::string& adUnitId() const;

    void LoadAd(const AdRequest& request);
    bool IsLoaded() const;
    void Show();
    // Releases what the network holds for it; it reports nothing afterwards.
    void Destroy();

    std::function<void(InterstitialAd&)> OnAdLoaded;
    std::function<void(InterstitialAd&, const AdError&)> OnAdFailedToLoad;
    std::function<void(InterstitialAd&)> OnAdOpening;
    std::function<void(InterstitialAd&, const AdError&)> OnAdFailedToShow;
    std::function<void(InterstitialAd&)> OnAdClosed;

private:
    std::shared_ptr<detail::Core> core_;
    std::shared_ptr<detail::Ad1> ad_;
};

class RewardedAd {
public:
    explicit RewardedAd(std::string adUnitId);
    ~RewardedAd();
    RewardedAd(const RewardedAd&) = delete;
    RewardedAd& operator=(const RewardedAd&) = delete;
    const std::string& adUnitId() const;

    void LoadAd(const AdRequest& request);
    bool IsLoaded() const;
    void Show();
    void Destroy();

    std::function<void(RewardedAd&)> OnAdLoaded;
    std::function<void(RewardedAd&, const AdError&)> OnAdFailedToLoad;
    std::function<void(RewardedAd&)> OnAdOpening;
    std::function<void(RewardedAd&, const AdError&)> OnAdFailedToShow;
    std::function<void(RewardedAd&, const Reward&)> OnUserEarnedReward;
    std::function<void(RewardedAd&)> OnAdClosed;

private:
    std::shared_ptr<detail::Core> core_;
    std::shared_ptr<detail::Ad1> ad_;
};

}  // namespace engine::adsdk
