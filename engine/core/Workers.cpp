#include "engine/core/Workers.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#ifndef __EMSCRIPTEN__
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace engine {

namespace {
int gWanted = 0;
std::unique_ptr<Workers> gShared;

int Resolve(int n) {
#ifdef __EMSCRIPTEN__
    (void)n;
    return 1;
#else
    // Asked once: the C library reads it from /sys on every call.
    static const int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (n <= 0) n = cores;
    return std::clamp(n, 1, Workers::kMaxThreads);
#endif
}
}  // namespace

void Workers::SetThreads(int n) {
    gWanted = n;
}

int Workers::Threads() {
    return Resolve(gWanted);
}

Workers& Workers::Shared() {
    const int n = Threads();
    if (!gShared || gShared->threads() != n) {
        gShared.reset();
        gShared = std::make_unique<Workers>(n);
    }
    return *gShared;
}

#ifdef __EMSCRIPTEN__

struct Workers::State {};
Workers::Workers(int) {}
Workers::~Workers() = default;
void Workers::For(int count, const std::function<void(int)>& fn) {
    for (int i = 0; i < count; ++i) fn(i);
}

#else

struct Workers::State {
    std::mutex m;
    std::condition_variable wake, done;
    std::vector<std::thread> threads;
    std::uint64_t generation = 0;
    bool quit = false;
    // The job: open while the caller is still taking items. A worker joins only an open job,
    // so the caller never waits for a worker that the machine has not yet run (on a busy
    // machine that can take milliseconds); it waits only for items under way.
    bool open = false;
    const std::function<void(int)>* fn = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    int inside = 0;  // workers in the current job

    void Drain() {
        for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) (*fn)(i);
    }
    void Run() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [&] { return quit || (open && generation != seen); });
            if (quit) return;
            seen = generation;
            ++inside;
            lock.unlock();
            Drain();
            lock.lock();
            if (--inside == 0 && !open) done.notify_one();
        }
    }
};

// The threads start with the first job that needs them: a process whose steps stay small
// never has any (and keeps the C library's single-thread shortcuts).
Workers::Workers(int threads) : threads_(std::max(1, threads)), state_(new State) {}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->quit = true;
    }
    state_->wake.notify_all();
    for (auto& t : state_->threads) t.join();
    delete state_;
}

void Workers::For(int count, const std::function<void(int)>& fn) {
    if (count <= 0) return;
    if (threads_ == 1 || count == 1) {
        for (int i = 0; i < count; ++i) fn(i);
        return;
    }
    State& s = *state_;
    if (s.threads.empty())
        for (int i = 1; i < threads_; ++i) s.threads.emplace_back([p = &s] { p->Run(); });
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.fn = &fn;
        s.count = count;
        s.next.store(0, std::memory_order_relaxed);
        s.open = true;
        ++s.generation;
    }
    s.wake.notify_all();
    s.Drain();
    std::unique_lock<std::mutex> lock(s.m);
    s.open = false;
    s.done.wait(lock, [&] { return s.inside == 0; });
    s.fn = nullptr;
}

#endif

}  // namespace engine
