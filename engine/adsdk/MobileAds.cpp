/*
 * Turns the interstitial and rewarded handles into requests on the world's Core. A handle keeps
 * the Core that is current when it is made and puts a shared advert record on that Core's list;
 * loading and showing then change only the record and the Core's screen state, under Core::mutex.
 * Results come back through the record's notify slot, which runs on the delivery thread and calls
 * the handle's own handlers. Without a Core, loading, showing and destroying do nothing.
 */
#include "engine/adsdk/MobileAds.h"

#include <algorithm>
#include <cctype>
#include <type_traits>

#include "engine/adsdk/Core.h"
#include "engine/core/Content.h"
#include "engine/core/World.h"

namespace engine::adsdk {

using detail::Ad1;
using detail::AdState;
using detail::Core;
using Note = Ad1::Note;

namespace {

// account, separator, ten digits
bool IsIdentifier(const std::string& s, char separator) {
    // The first separator splits the string, so a second one falls into the tail and fails the
    // digit test. "ab-1~0123456789" has it at index 4 of 15 characters, which leaves 15 - 4 - 1 =
    // 10 for the digits.
    std::size_t at = s.find(separator);
    if (at == std::string::npos || at == 0 || s.size() - at - 1 != 10) return false;
    for (std::size_t i = 0; i < at; ++i) {
        // std::isalnum is undefined for negative values, which a plain char can hold.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(c) && c != '-') return false;
    }
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(at) + 1, s.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The identifier is stored unchecked. No lock is needed here, since the Core can't see the record
// before Register.
std::shared_ptr<Ad1> Make(Advert kind, std::string unitId) {
    auto ad = std::make_shared<Ad1>();
    ad->kind = kind;
    ad->unitId = std::move(unitId);
    return ad;
}

void Register(const std::shared_ptr<Core>& core, const std::shared_ptr<Ad1>& ad) {
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    core->ads1.push_back(ad);
}

void Load(Core* core, Ad1& ad) {
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (ad.destroyed) return;
    // A call while the advert is loading, loaded or on screen changes nothing, so two calls in a
    // row ask for one load.
    if (ad.state == AdState::New || ad.state == AdState::Failed || ad.state == AdState::Done)
        ad.state = AdState::Loading;
}

bool Loaded(Core* core, const Ad1& ad) {
    if (!core) return false;
    std::lock_guard<std::mutex> lock(core->mutex);
    return ad.state == AdState::Loaded;
}

void Show(Core* core, const std::shared_ptr<Ad1>& ad) {
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (ad->destroyed) return;
    if (ad->state != AdState::Loaded) {
        core->Notify(ad, Note::FailedToShow, "the advert is not loaded");
        return;
    }
    // A refusal leaves the state alone: an advert turned away here stays Loaded and can be shown
    // once the screen is free.
    if (core->showing) {
        core->Notify(ad, Note::FailedToShow, "another advert is on screen");
        return;
    }
    const bool player = CurrentPresentation() == Presentation::Player;
    ad->state = AdState::Showing;
    ad->showStarted = core->now;
    ad->showEndsAt = core->now + kScriptedShowSeconds;
    ad->outcome = core->TakeOutcome(ad->kind);
    core->showing = true;
    core->playerEnded = false;
    // The -1 means that no Skip button is offered.
    core->onScreen = Showing{ad->kind, 0, player ? kAdvertSeconds : kScriptedShowSeconds, -1,
                             ad->kind == Advert::Rewarded};
    core->Notify(ad, Note::Opening);
}

// The order matters. Setting `destroyed` first makes queued notifications be skipped, then Fence
// waits out one that is already running. The mutex comes last, because a running handler may need
// it itself, for instance in IsLoaded, and waiting with it held would deadlock. The exchange lets
// a second call, such as the destructor's after an explicit Destroy, return at once.
void Destroy(Core* core, Ad1& ad) {
    if (!core || ad.destroyed.exchange(true)) return;
    core->delivery.Fence();
    std::lock_guard<std::mutex> lock(core->mutex);
    // Gives back the one screen slot, which would otherwise stay taken for both networks.
    if (ad.state == AdState::Showing) {
        core->showing = false;
        core->playerEnded = false;
    }
    // The handle still owns the record, so `ad` stays valid after the list drops it.
    std::erase_if(core->ads1, [&](const std::shared_ptr<Ad1>& a) { return a.get() == &ad; });
}

}  // namespace

void MobileAds::Initialize(std::function<void(const InitializationStatus&)> onComplete) {
    std::shared_ptr<Core> core = detail::CurrentCore();
    if (!core) return;
    Content* content = World::Current().content();
    // Without content the identifier is empty and fails the form test; the request is still
    // recorded, with appIdValid false.
    const std::string appId = content ? content->Setting("adsAppId") : "";
    std::lock_guard<std::mutex> lock(core->mutex);
    core->appIdValid = IsApplicationId(appId);
    core->onInitialized = std::move(onComplete);
    core->init1Requested = true;
    core->init1Reported = false;
}

bool MobileAds::IsApplicationId(const std::string& s) {
    return IsIdentifier(s, '~');
}
bool MobileAds::IsUnitId(const std::string& s) {
    return IsIdentifier(s, '/');
}

namespace {

// A notification to the advert's handlers, the same for both kinds; only a rewarded advert
// hears of the reward.
template <class Ad>
void Notify(Ad& ad, Note note, const std::string& message) {
    switch (note) {
        case Note::Loaded:
            if (ad.OnAdLoaded) ad.OnAdLoaded(ad);
            break;
        case Note::FailedToLoad:
            if (ad.OnAdFailedToLoad) ad.OnAdFailedToLoad(ad, AdError{message});
            break;
        case Note::Opening:
            if (ad.OnAdOpening) ad.OnAdOpening(ad);
            break;
        case Note::FailedToShow:
            if (ad.OnAdFailedToShow) ad.OnAdFailedToShow(ad, AdError{message});
            break;
        case Note::Earned:
            // Decided at compile time, because InterstitialAd has no such slot and a plain `if`
            // would not compile for it.
            if constexpr (std::is_same_v<Ad, RewardedAd>)
                if (ad.OnUserEarnedReward) ad.OnUserEarnedReward(ad, Reward{});
            break;
        case Note::Closed:
            if (ad.OnAdClosed) ad.OnAdClosed(ad);
            break;
    }
}

}  // namespace

// ---- interstitial ---------------------------------------------------------------------------

InterstitialAd::InterstitialAd(std::string adUnitId)
    : core_(detail::CurrentCore()), ad_(Make(Advert::Interstitial, std::move(adUnitId))) {
    // Set before Register, which makes the record visible to the Core. The raw `this` holds
    // because the handle can't be copied and its destructor ends notifications before the slots go
    // away.
    ad_->notify = [this](Note note, const std::string& message) { Notify(*this, note, message); };
    Register(core_, ad_);
}

InterstitialAd::~InterstitialAd() {
    Destroy();
}
const std::string& InterstitialAd::adUnitId() const {
    return ad_->unitId;
}
void InterstitialAd::LoadAd(const AdRequest&) {
    Load(core_.get(), *ad_);
}
bool InterstitialAd::IsLoaded() const {
    return Loaded(core_.get(), *ad_);
}
void InterstitialAd::Show() {
    // Qualified because the member Show hides the free function of that name.
    adsdk::Show(core_.get(), ad_);
}
void InterstitialAd::Destroy() {
    adsdk::Destroy(core_.get(), *ad_);
}

// ---- rewarded -------------------------------------------------------------------------------

RewardedAd::RewardedAd(std::string adUnitId)
    : core_(detail::CurrentCore()), ad_(Make(Advert::Rewarded, std::move(adUnitId))) {
    ad_->notify = [this](Note note, const std::string& message) { Notify(*this, note, message); };
    Register(core_, ad_);
}

RewardedAd::~RewardedAd() {
    Destroy();
}
const std::string& RewardedAd::adUnitId() const {
    return ad_->unitId;
}
void RewardedAd::LoadAd(const AdRequest&) {
    Load(core_.get(), *ad_);
}
bool RewardedAd::IsLoaded() const {
    return Loaded(core_.get(), *ad_);
}
void RewardedAd::Show() {
    adsdk::Show(core_.get(), ad_);
}
void RewardedAd::Destroy() {
    adsdk::Destroy(core_.get(), *ad_);
}

}  // namespace engine::adsdk
