/*
 * Steps two simulated advertising networks once per frame and gives scripts and the overlay their
 * controls over them. The setters and EndShow only record a wish in the current world's Core,
 * under its mutex; Core::Tick acts on it in a later step. Tick moves the adverts' states on under
 * that mutex and queues what it has to tell, then lets go before game code runs. Network one's
 * news goes through Delivery, network two's through toListener, and posted functions run between
 * the two. At most one show is tracked, by showing, onScreen and playerEnded, which both networks
 * share.
 */
#include "engine/adsdk/AdNetworks.h"

#include <algorithm>
#include <atomic>

#include "engine/adsdk/Core.h"
#include "engine/adsdk/MobileAds.h"
#include "engine/core/World.h"

namespace engine::adsdk {

namespace {

std::atomic<Presentation> g_presentation{Presentation::Scripted};

struct AdvertEntry {
    Advert advert;
    int network;
    const char* name;
};
// AdvertName indexes this table by enum value, so the rows must stay in the order of Advert: Video
// is 2 and finds "video".
constexpr AdvertEntry kAdverts[] = {
    {Advert::Interstitial, 1, "interstitial"},
    {Advert::Rewarded, 1, "rewarded"},
    {Advert::Video, 2, "video"},
    {Advert::RewardedVideo, 2, "rewardedVideo"},
};

struct OutcomeEntry {
    Outcome outcome;
    const char* name;
};
// Also indexed by enum value, in OutcomeName; a new outcome needs its row at the matching place.
constexpr OutcomeEntry kOutcomes[] = {
    {Outcome::Closed, "closed"},     {Outcome::Earned, "earned"},   {Outcome::FailShow, "failshow"},
    {Outcome::Finished, "finished"}, {Outcome::Skipped, "skipped"}, {Outcome::Failed, "failed"},
};

std::size_t Index(Advert a) {
    return static_cast<std::size_t>(a);
}

// Runs first in the input phase after input and the UI, so that what the networks report is
// there before this frame's Update.
constexpr int kAdsSystemOrder = 150;

// Owns the world's Core through a shared pointer, because MainLoop handles hold it too and may
// outlive this system.
class AdsSystem : public FrameSystem {
public:
    void OnInput() override { core->Tick(World::Current().time().unscaledTime); }
    std::shared_ptr<detail::Core> core = std::make_shared<detail::Core>();
};

// Its constructor runs during static initialisation and registers the factory that makes an
// AdsSystem.
struct Registration {
    Registration() {
        RegisterFrameSystem(kAdsSystemOrder, [] { return std::make_unique<AdsSystem>(); });
    }
} g_registration;

}  // namespace

int NetworkOf(Advert a) {
    return a == Advert::Interstitial || a == Advert::Rewarded ? 1 : 2;
}

const char* AdvertName(Advert a) {
    return kAdverts[Index(a)].name;
}

std::optional<Advert> AdvertByName(int network, std::string_view name) {
    for (const AdvertEntry& e : kAdverts)
        if (e.network == network && name == e.name) return e.advert;
    return std::nullopt;
}

const char* OutcomeName(Outcome o) {
    return kOutcomes[static_cast<std::size_t>(o)].name;
}

std::optional<Outcome> OutcomeByName(Advert a, std::string_view name) {
    for (const OutcomeEntry& e : kOutcomes) {
        if (name != e.name) continue;
        // True for the outcomes of network one. It must agree with the advert's network: "closed"
        // asked for Video gives true against network 2, so the answer is nullopt.
        bool first = e.outcome == Outcome::Closed || e.outcome == Outcome::Earned ||
                     e.outcome == Outcome::FailShow;
        if (first != (NetworkOf(a) == 1)) return std::nullopt;
        if (e.outcome == Outcome::Earned && a != Advert::Rewarded) return std::nullopt;
        return e.outcome;
    }
    return std::nullopt;
}

Outcome DefaultOutcome(Advert a) {
    switch (a) {
        case Advert::Interstitial:
            return Outcome::Closed;
        case Advert::Rewarded:
            return Outcome::Earned;
        default:
            return Outcome::Finished;
    }
}

void SetPresentation(Presentation p) {
    g_presentation = p;
}
Presentation CurrentPresentation() {
    return g_presentation;
}

void SetAdvertReady(Advert a, bool ready) {
    if (auto core = detail::CurrentCore()) {
        std::lock_guard<std::mutex> lock(core->mutex);
        // ready has three states: unset until a script speaks, then true or false. The value stays
        // until the next call, so it governs later loads as well.
        core->ready[Index(a)] = ready;
    }
}

void SetNextOutcome(Advert a, Outcome o) {
    if (auto core = detail::CurrentCore()) {
        std::lock_guard<std::mutex> lock(core->mutex);
        // A second call before the show replaces the first; TakeOutcome clears the value once it
        // is used.
        core->nextOutcome[Index(a)] = o;
    }
}

// Returns a copy made under the lock, so the caller's view does not change while a later Tick
// updates elapsed.
std::optional<Showing> CurrentShow() {
    auto core = detail::CurrentCore();
    if (!core) return std::nullopt;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (!core->showing) return std::nullopt;
    return core->onScreen;
}

// Only records the ending; the next Tick turns it into an outcome and clears playerEnded. Until
// then a second call returns false, so the first ending stands.
bool EndShow(PlayerEnd end) {
    auto core = detail::CurrentCore();
    if (!core) return false;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (!core->showing || core->playerEnded) return false;
    const Showing& s = core->onScreen;
    // elapsed is as old as the last Tick. With skipAfter 5, a skip at 4.9 is refused and one at
    // 5.0 accepted; a negative skipAfter refuses every skip.
    if (end == PlayerEnd::Skipped && (s.skipAfter < 0 || s.elapsed < s.skipAfter)) return false;
    if (end == PlayerEnd::Watched && s.elapsed < s.length) return false;
    core->playerEnded = true;
    core->playerEnd = end;
    return true;
}

// Without a current world the handle is empty, and Post on it drops the function.
MainLoop MainLoop::Current() {
    return MainLoop(detail::CurrentCore());
}

void MainLoop::Post(std::function<void()> fn, float delaySeconds) const {
    if (core_) core_->Post(std::move(fn), delaySeconds);
}

namespace detail {

std::shared_ptr<Core> CurrentCore() {
    if (!World::HasCurrent()) return nullptr;
    AdsSystem* system = World::Current().system<AdsSystem>();
    return system ? system->core : nullptr;
}

// ---- network one's delivery thread --------------------------------------------------------

#ifdef __EMSCRIPTEN__
// The browser build has no threads of its own: notifications wait, in order, until the
// frame step delivers them (Flush) on the main loop, the one thread the page has.
Delivery::~Delivery() = default;

void Delivery::Enqueue(std::shared_ptr<Ad1> ad, std::function<void()> fire) {
    state_->events.push_back(Event{std::move(ad), std::move(fire)});
}

void Delivery::Flush() {
    // Kept by the loop: a notification may release the core and this object with it.
    std::shared_ptr<State> state = state_;
    if (state->busy) return;  // from inside a notification: the loop below goes on
    state->busy = true;
    while (!state->events.empty()) {
        // Taken off the queue before it fires, so a notification that enqueues another leaves the
        // queue in order and the loop picks the new one up.
        Event event = std::move(state->events.front());
        state->events.pop_front();
        // destroyed is checked at delivery, not when queued, so an advert destroyed in between
        // stays silent. Events without an advert, such as the initialisation report, always fire.
        if (!event.ad || !event.ad->destroyed) event.fire();
    }
    state->busy = false;
}

// Nothing is ever delivered at the same time as the caller runs.
void Delivery::Fence() {}

void Delivery::Run(std::shared_ptr<State>) {}
#else
Delivery::~Delivery() {
    {
        // Setting stop under the mutex keeps the thread from missing it between testing its
        // condition and going to sleep. Run still delivers whatever is queued before it ends.
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stop = true;
    }
    state_->work.notify_all();
    if (!thread_.joinable()) return;
    // Released from inside a notification: the thread ends by itself once it returns.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void Delivery::Enqueue(std::shared_ptr<Ad1> ad, std::function<void()> fire) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->events.push_back(Event{std::move(ad), std::move(fire)});
    }
    // The thread starts with the first event. It gets its own share of the state, so the state
    // survives when the destructor has to detach the thread.
    if (!thread_.joinable()) thread_ = std::thread(&Delivery::Run, state_);
    state_->work.notify_one();
}

void Delivery::Flush() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // A notification that flushes would wait for itself, since busy stays true until it returns.
    if (state_->threadId == std::this_thread::get_id()) return;
    state_->idle.wait(lock, [&] { return state_->events.empty() && !state_->busy; });
}

// Waits only for the notification being delivered now, not for the queue. If the caller has marked
// an advert destroyed beforehand, none of its notifications is running or will start once this
// returns.
void Delivery::Fence() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->threadId == std::this_thread::get_id()) return;
    }
    std::lock_guard<std::mutex> wait(state_->delivering);
}

void Delivery::Run(std::shared_ptr<State> state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->threadId = std::this_thread::get_id();
    for (;;) {
        state->work.wait(lock, [&] { return state->stop || !state->events.empty(); });
        if (state->events.empty()) break;  // stopping, nothing left
        Event event = std::move(state->events.front());
        state->events.pop_front();
        // Set before unlocking, so that Flush does not take an empty queue for finished work while
        // the last event is still firing.
        state->busy = true;
        // The queue is unlocked while the notification runs, so it may enqueue more without
        // deadlock; delivering is held instead, for Fence.
        lock.unlock();
        {
            std::lock_guard<std::mutex> delivering(state->delivering);
            if (!event.ad || !event.ad->destroyed) event.fire();
        }
        event = Event{};  // what the notification held goes before the main loop resumes
        lock.lock();
        state->busy = false;
        if (state->events.empty()) state->idle.notify_all();
    }
}
#endif

// ---- the frame step ---------------------------------------------------------------------------

Core::Core() = default;
Core::~Core() = default;

// In the window an advert is there unless a script withdrew it; headless only once a script
// said so.
bool Core::Filled(Advert a) const {
    const std::optional<bool>& r = ready[Index(a)];
    // An unset optional differs from false, so Player counts it as filled, while Scripted falls
    // back to false.
    return CurrentPresentation() == Presentation::Player ? r != false : r.value_or(false);
}

bool Core::Unfilled(Advert a) const {
    // Not the opposite of Filled: an unset value is neither in Scripted presentation, which is
    // what leaves a load pending.
    return ready[Index(a)] == false;
}

Outcome Core::TakeOutcome(Advert a) {
    Outcome o = nextOutcome[Index(a)].value_or(DefaultOutcome(a));
    nextOutcome[Index(a)].reset();
    return o;
}

bool Core::Ready2(int placement) const {
    Advert a = placement == 0 ? Advert::Video : Advert::RewardedVideo;
    // A placement that is on screen is not ready, so the end of its show makes it ready anew.
    return init2 && !placements[placement].showing && Filled(a);
}

void Core::Notify(const std::shared_ptr<Ad1>& ad, Ad1::Note note, std::string message) {
    // The closure shares ownership of the advert, and notify is looked up when the event fires.
    delivery.Enqueue(ad, [ad, note, message] {
        if (ad->notify) ad->notify(note, message);
    });
}

void Core::Post(std::function<void()> fn, float delaySeconds) {
    std::lock_guard<std::mutex> lock(mutex);
    // Due times count from the last Tick: with now at 10, a delay of 0.5 is due at 10.5, and a
    // negative delay counts as zero. postCount_ keeps posts due at the same moment in posting
    // order.
    posts_.push_back(Posted{now + std::max(0.0f, delaySeconds), postCount_++, std::move(fn)});
}

namespace {

// What the player's ending means for each advert.
Outcome FromPlayer(Advert a, PlayerEnd end) {
    switch (a) {
        case Advert::Interstitial:
            return Outcome::Closed;
        case Advert::Rewarded:
            return Outcome::Earned;
        case Advert::Video:
            return end == PlayerEnd::Skipped ? Outcome::Skipped : Outcome::Finished;
        case Advert::RewardedVideo:
            return Outcome::Finished;
    }
    return Outcome::Closed;
}

ShowResult ResultOf(Outcome o) {
    switch (o) {
        case Outcome::Skipped:
            return ShowResult::Skipped;
        case Outcome::Failed:
            return ShowResult::Failed;
        default:
            return ShowResult::Finished;
    }
}

}  // namespace

// Has four stages whose order matters: advance states under the mutex, deliver network one's
// notifications, run due posts, then call network two's listener. Game code is called with the
// mutex released, because Post and the setters lock it again.
void Core::Tick(double unscaledNow) {
    using Note = Ad1::Note;
    std::vector<std::function<void()>> duePosts;
    {
        std::lock_guard<std::mutex> lock(mutex);
        now = unscaledNow;
        const bool scripted = CurrentPresentation() == Presentation::Scripted;

        // Network one.
        if (init1Requested && !init1Reported) {
            // Marked at once, so initialisation is reported a single time.
            init1Reported = true;
            auto done = onInitialized;
            InitializationStatus status{appIdValid};
            delivery.Enqueue(nullptr, [done, status] {
                if (done) done(status);
            });
        }
        for (const std::shared_ptr<Ad1>& ad : ads1) {
            switch (ad->state) {
                case AdState::Loading:
                    if (!init1Requested) {
                        // Loads wait for the network to start.
                    } else if (!appIdValid) {
                        ad->state = AdState::Failed;
                        Notify(ad, Note::FailedToLoad,
                               "the application identifier is missing or malformed");
                    } else if (!MobileAds::IsUnitId(ad->unitId)) {
                        ad->state = AdState::Failed;
                        Notify(ad, Note::FailedToLoad,
                               "'" + ad->unitId + "' is not an advert unit identifier");
                    } else if (Filled(ad->kind)) {
                        ad->state = AdState::Loaded;
                        Notify(ad, Note::Loaded);
                    } else if (Unfilled(ad->kind)) {
                        ad->state = AdState::Failed;
                        Notify(ad, Note::FailedToLoad, "no advert to fill the request");
                    }
                    // When the advert is neither filled nor withdrawn, the state stays Loading and
                    // the next Tick tries again.
                    break;
                case AdState::Loaded:
                    if (Unfilled(ad->kind)) {  // withdrawn by the network
                        ad->state = AdState::Failed;
                        Notify(ad, Note::FailedToLoad, "no advert to fill the request");
                    }
                    break;
                case AdState::Showing: {
                    std::optional<Outcome> outcome;
                    // The small slack ends the show in the intended frame even if rounding leaves
                    // now a hair below showEndsAt.
                    if (scripted && now + 1e-9 >= ad->showEndsAt) outcome = ad->outcome;
                    if (!scripted && playerEnded) outcome = FromPlayer(ad->kind, playerEnd);
                    if (!outcome) {
                        onScreen.elapsed = static_cast<float>(now - ad->showStarted);
                        break;
                    }
                    ad->state = AdState::Done;
                    showing = false;
                    // Cleared here because network two's check below and the next show read the
                    // same flag; left set, it would end another show at once.
                    playerEnded = false;
                    if (*outcome == Outcome::FailShow) {
                        Notify(ad, Note::FailedToShow, "the advert could not be shown");
                    } else {
                        // Queued ahead of Closed, and delivery keeps the order, so the game hears
                        // of the reward before the advert closes.
                        if (*outcome == Outcome::Earned && ad->kind == Advert::Rewarded)
                            Notify(ad, Note::Earned);
                        Notify(ad, Note::Closed);
                    }
                    break;
                }
                default:
                    break;
            }
        }

        // Network two's shows and readiness.
        for (int p = 0; p < 2; ++p) {
            Placement& pl = placements[static_cast<std::size_t>(p)];
            const char* name =
                p == 0 ? VideoAds::kVideoPlacement : VideoAds::kRewardedVideoPlacement;
            const Advert advert = p == 0 ? Advert::Video : Advert::RewardedVideo;
            if (pl.showing) {
                std::optional<ShowResult> result;
                if (scripted && now + 1e-9 >= pl.showEndsAt) result = pl.result;
                if (!scripted && playerEnded) result = ResultOf(FromPlayer(advert, playerEnd));
                if (result) {
                    pl.showing = false;
                    showing = false;
                    playerEnded = false;
                    std::string placement = name;
                    ShowResult r = *result;
                    toListener.push_back([placement, r](VideoAdsListener& l) {
                        l.OnVideoAdsDidFinish(placement, r);
                    });
                } else {
                    onScreen.elapsed = static_cast<float>(now - pl.showStarted);
                }
            }
            // Evaluated after the show handling, so a placement whose show has just ended can
            // queue its finish and then its readiness in the same step.
            const bool ready = Ready2(p);
            if (ready && !pl.notifiedReady) {
                std::string placement = name;
                toListener.push_back(
                    [placement](VideoAdsListener& l) { l.OnVideoAdsReady(placement); });
            }
            // Remembering the current state makes the report fire on the change to ready only; a
            // spell of not being ready arms it again.
            pl.notifiedReady = ready;
        }
    }

    // Headless runs are exact: what network one reported in this step has been delivered
    // before the frame goes on, and what its notifications posted runs in this frame.
#ifdef __EMSCRIPTEN__
    delivery.Flush();  // the browser build's only delivery
#else
    // Called with the mutex released, since a notification that posts to the main loop needs it.
    // In Player presentation the frame does not wait, and such posts may run in a later frame.
    if (CurrentPresentation() == Presentation::Scripted) delivery.Flush();
#endif

    // Posts that are due, in the order they fall due.
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::stable_sort(posts_.begin(), posts_.end(), [](const Posted& a, const Posted& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        // After sorting, the due posts form a prefix: with now at 10 and due times 9.5, 10 and
        // 10.2, n becomes 2.
        std::size_t n = 0;
        while (n < posts_.size() && posts_[n].due <= now + 1e-9) ++n;
        for (std::size_t i = 0; i < n; ++i) duePosts.push_back(std::move(posts_[i].fn));
        posts_.erase(posts_.begin(), posts_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // A function posted from here lands in posts_, not in this batch, so even with no delay it
    // waits for the next Tick.
    for (auto& fn : duePosts) fn();

    // Network two reports on the main loop, one notification at a time; the listener may call
    // back into the network.
    for (;;) {
        std::function<void(VideoAdsListener&)> note;
        VideoAdsListener* l = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (toListener.empty()) break;
            note = std::move(toListener.front());
            toListener.erase(toListener.begin());
            // Read anew for each notification, so a listener changed by one call receives the
            // next. With no listener set, the notification is dropped, not kept.
            l = listener;
        }
        if (l) note(*l);
    }
}

}  // namespace detail

}  // namespace engine::adsdk
