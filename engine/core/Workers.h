#pragma once
// A small fixed pool of worker threads for work that splits into independent items (the
// physics step's islands and joints). Items are taken in any order by any thread, so only
// work whose result does not depend on who does it or when belongs here; the caller merges
// results in its own fixed order. The browser build has no threads: it runs everything on
// the calling thread.
#include <functional>

namespace engine {

class Workers {
public:
    // The threads the pool will use, the calling one included: 0 (the default) is the
    // machine's cores, capped at kMaxThreads. Takes effect on the next Shared().
    static void SetThreads(int n);
    static int Threads();
    static constexpr int kMaxThreads = 8;

    // The process's pool (created on first use, at the thread count set then).
    static Workers& Shared();

    explicit Workers(int threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int threads() const { return threads_; }
    // Calls fn(i) for every i in [0, count), spread over the pool and the calling thread;
    // returns when all are done. Not reentrant: fn must not call For itself.
    void For(int count, const std::function<void(int)>& fn);

private:
    struct State;
    int threads_ = 1;
    [[maybe_unused]] State* state_ = nullptr;  // unused in the single-threaded build
};

}  // namespace engine
