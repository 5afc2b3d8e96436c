#pragma once
// Inside the simulated networks: one Core per world, reached from the SDK-shaped interfaces on
// the main loop and, for posts, from any thread. Not for use outside engine/adsdk.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/adsdk/AdNetworks.h"
#include "engine/adsdk/MobileAds.h"
#include "engine/adsdk/VideoAds.h"

namespace engine::adsdk::detail {

enum class AdState { New, Loading, Loaded, Showing, Failed, Done };

// One advert object of network one. Its state belongs to the Core (guarded by Core::mutex);
// `destroyed` is read by the delivery thread.
struct Ad1 {
    Advert kind = Advert::Interstitial;
    std::string unitId;
    AdState state = AdState::New;
    double showStarted = 0;
    double showEndsAt =
        0;  // the outcome is reported from then on (Player: once the player ended it)
    std::optional<Outcome> outcome;
    std::atomic<bool> destroyed{false};
    // Set by the object's handle when it is made; runs on the delivery thread.
    enum class Note { Loaded, FailedToLoad, Opening, FailedToShow, Earned, Closed };
    std::function<void(Note, const std::string& message)> notify;
};

// Network one's delivery thread: runs notifications one after another, in order. The thread
// starts with the first notification.
class Delivery {
public:
    Delivery() = default;
    ~Delivery();
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    // ad: the advert the notification is about (none for initialisation); skipped once it is
    // destroyed.
    void Enqueue(std::shared_ptr<Ad1> ad, std::function<void()> fire);
    // Waits until every notification enqueued so far has been delivered.
    void Flush();
    // Waits for a notification being delivered right now to end (at once on the delivery
    // thread itself, inside that notification).
    void Fence();

private:
    struct Event {
        std::shared_ptr<Ad1> ad;
        std::function<void()> fire;
    };
    // Shared with the thread, which may outlive this object by the end of one notification.
    struct State {
        std::mutex mutex;
        std::condition_variable work, idle;
        std::deque<Event> events;
        bool busy = false;
        bool stop = false;
        std::mutex delivering;  // held while a notification runs
        std::thread::id threadId;
    };
    static void Run(std::shared_ptr<State> state);
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
};

class Core {
public:
    Core();
    ~Core();

    // The frame step (main loop): network one's loads and shows and their notifications,
    // posts that are due, then network two's notifications.
    void Tick(double unscaledNow);

    // Any thread.
    void Post(std::function<void()> fn, float delaySeconds);

    std::mutex mutex;  // guards everything below

    // Scripts and presentation.
    std::array<std::optional<bool>, 4> ready{};  // none: no answer yet (loads stay pending)
    std::array<std::optional<Outcome>, 4> nextOutcome{};
    bool Filled(Advert a) const;    // a load of `a` succeeds now
    bool Unfilled(Advert a) const;  // a load of `a` fails now
    Outcome TakeOutcome(Advert a);
    bool showing = false;  // one advert on screen at a time, over both networks
    Showing onScreen{};
    bool playerEnded = false;
    PlayerEnd playerEnd = PlayerEnd::Watched;

    // Network one.
    bool init1Requested = false;
    bool init1Reported = false;
    bool appIdValid = false;
    std::function<void(const InitializationStatus&)> onInitialized;
    std::vector<std::shared_ptr<Ad1>> ads1;
    // Hands a notification of `ad` to the delivery thread (with Core::mutex held).
    void Notify(const std::shared_ptr<Ad1>& ad, Ad1::Note note, std::string message = "");

    // Network two.
    bool init2 = false;
    bool testMode = false;
    std::string gameId;
    VideoAdsListener* listener = nullptr;
    struct Placement {
        bool showing = false;
        double showStarted = 0;
        double showEndsAt = 0;
        std::optional<ShowResult> result;
        bool notifiedReady = false;
    };
    std::array<Placement, 2> placements{};  // video, rewardedVideo
    // Network two's notifications waiting for the main loop.
    std::vector<std::function<void(VideoAdsListener&)>> toListener;
    bool Ready2(int placement) const;

    double now = 0;
    Delivery delivery;

private:
    struct Posted {
        double due;
        std::uint64_t order;
        std::function<void()> fn;
    };
    std::vector<Posted> posts_;
    std::uint64_t postCount_ = 0;
};

// The current world's core (main loop only); none outside a world.
std::shared_ptr<Core> CurrentCore();

}  // namespace engine::adsdk::detail
