#pragma once
// Two simulated advertising networks behind interfaces shaped like mobile advertising SDKs:
// network one (MobileAds.h: interstitial and rewarded advert objects per unit identifier,
// notifications on a delivery thread of its own) and network two (VideoAds.h: placements by
// name, one listener, notifications on the main loop). This header holds what both share:
// the names of the adverts, who decides how a shown advert ends, and the main-loop dispatcher.
//
// Who decides:
// - Scripted (headless, the default): nothing is loaded until a script says so
//   (SetAdvertReady), and a shown advert ends kScriptedShowSeconds later with the outcome
//   the script chose (SetNextOutcome), or the default one.
// - Player (the windowed game): every advert is loaded, unless a script withdrew it
//   (SetAdvertReady none); a shown advert runs until the full-screen overlay (Overlay.h)
//   reports how the player ended it (CurrentShow, EndShow). The window switches to it.
//
// Every function here is for the main loop, except MainLoop::Post.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine::adsdk {

// The four adverts of the two networks: network one's interstitial and rewarded units,
// network two's "video" (skippable) and "rewardedVideo" placements.
enum class Advert { Interstitial, Rewarded, Video, RewardedVideo };
int NetworkOf(Advert a);
// "interstitial", "rewarded", "video", "rewardedVideo".
const char* AdvertName(Advert a);
// The advert `name` of network `network`, if that network has one by that name.
std::optional<Advert> AdvertByName(int network, std::string_view name);

// How a shown advert ends. Network one: Closed, Earned (the reward, then closed), FailShow;
// network two: Finished, Skipped, Failed.
enum class Outcome { Closed, Earned, FailShow, Finished, Skipped, Failed };
const char* OutcomeName(Outcome o);
// The outcome `name` if advert `a` can end that way (an interstitial earns no reward).
std::optional<Outcome> OutcomeByName(Advert a, std::string_view name);
// What a show reports when no script said otherwise: watched to the end.
Outcome DefaultOutcome(Advert a);

enum class Presentation { Scripted, Player };
// Process-wide; set once before the game's world is made. Scripted unless told.
void SetPresentation(Presentation p);
Presentation CurrentPresentation();

// Seconds between a scripted show and its outcome.
constexpr float kScriptedShowSeconds = 1;
// What the player sees in Player presentation: every advert runs kAdvertSeconds; the
// skippable video may be skipped after kSkipAfterSeconds.
constexpr float kAdvertSeconds = 15;
constexpr float kSkipAfterSeconds = 5;

// ---- scripts, on the current world's networks ----------------------------------------------
// Whether advert `a` is loaded: ready makes a pending load (or the next one) succeed; none
// makes pending and later loads fail and withdraws a loaded advert that is not showing.
void SetAdvertReady(Advert a, bool ready);
// What the next show of `a` reports (Scripted only: in the window the player decides); later
// shows report the default again.
void SetNextOutcome(Advert a, Outcome o);

// ---- the overlay (Player presentation) ------------------------------------------------------
struct Showing {
    Advert advert;
    float elapsed = 0;  // seconds since the show began
    float length = kAdvertSeconds;
    float skipAfter = -1;   // seconds after which Skip is allowed; negative: never
    bool rewarded = false;  // the player earns something by watching to the end
};
// The advert on screen, if any (at most one at a time, over both networks).
std::optional<Showing> CurrentShow();
enum class PlayerEnd { Watched, Skipped };
// The player closed the advert at its end (Watched) or skipped it. False when nothing is
// showing or a skip is not allowed (yet). The network reports it in the next frame.
bool EndShow(PlayerEnd end);

namespace detail {
class Core;
}

// The current world's main loop, as a handle that any thread may post to: fn runs on the main
// loop, at the start of the first frame at least delaySeconds (unscaled) after the post.
// Posts made after the world ended are dropped.
class MainLoop {
public:
    static MainLoop Current();
    MainLoop() = default;
    void Post(std::function<void()> fn, float delaySeconds = 0) const;
    explicit operator bool() const { return core_ != nullptr; }

private:
    explicit MainLoop(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::Core> core_;
};

}  // namespace engine::adsdk
