// The contacts' search on the worker pool (see Dispatcher in PhysicsWorld.h). The serial pass
// is Bullet's: for each pair of the cache in the cache's order, the near callback, and in it
// the pair's algorithm, which may make manifolds (appended to the dispatcher's list), drop
// them (swap-removed from it, freed at once) and make or drop child algorithms (compounds). The
// parallel pass takes the pairs in the same order, cut into chunks of consecutive pairs; each
// chunk runs on one thread in order and writes down, in order, what it asked of the list. The
// chunks' records, replayed in chunk order, are then that same sequence of appends and
// removals, so the list's order and every manifold's index come out as the serial pass makes
// them. Freed manifolds wait for the replay, so that no address is reused while a record
// still names it. Where memory comes from (pool or heap, which block) may differ from the
// serial pass; nothing downstream orders by address.
#include <algorithm>
#include <chrono>
#include <new>

#ifndef __EMSCRIPTEN__
#include <mutex>
#endif

#include <LinearMath/btPoolAllocator.h>

#include "engine/core/Workers.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine::phys {

namespace {
// The records of the chunk this thread is working on, during a parallel pass.
thread_local std::vector<Dispatcher::Record>* tRecords = nullptr;
}  // namespace

// Bullet's pools are not safe across threads in our build: during the parallel pass every
// allocation and free goes through one lock (child algorithms and manifolds are made only
// when shapes come near each other, a small part of a step's pairs).
struct Dispatcher::Lock {
#ifndef __EMSCRIPTEN__
    explicit Lock(const Dispatcher& d)
        : m(d.inPass_ ? static_cast<std::mutex*>(d.lock_) : nullptr) {
        if (m) m->lock();
    }
    ~Lock() {
        if (m) m->unlock();
    }
    std::mutex* m;
#else
    explicit Lock(const Dispatcher&) {}
#endif
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

Dispatcher::Dispatcher(btCollisionConfiguration* config) : btCollisionDispatcher(config) {
#ifndef __EMSCRIPTEN__
    lock_ = new std::mutex;
#endif
}

Dispatcher::~Dispatcher() {
#ifndef __EMSCRIPTEN__
    delete static_cast<std::mutex*>(lock_);
#endif
}

bool Dispatcher::LeaveToReplay(btBroadphasePair& pair) {
    if (!tRecords) return false;
    tRecords->push_back({Record::Pair, &pair});
    return true;
}

btPersistentManifold* Dispatcher::getNewManifold(const btCollisionObject* b0,
                                                 const btCollisionObject* b1) {
    if (!tRecords) return btCollisionDispatcher::getNewManifold(b0, b1);
    // Bullet's own, but the list's entry (and the manifold's index in it) waits for the replay.
    const btScalar breaking =
        (m_dispatcherFlags & CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD)
            ? btMin(b0->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                    b1->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold))
            : gContactBreakingThreshold;
    const btScalar processing =
        btMin(b0->getContactProcessingThreshold(), b1->getContactProcessingThreshold());
    void* mem = nullptr;
    {
        Lock lock(*this);
        mem = m_persistentManifoldPoolAllocator->allocate(sizeof(btPersistentManifold));
    }
    if (!mem) {
        // Bullet's choice when the pool is full: the heap, unless told to refuse.
        if (m_dispatcherFlags & CD_DISABLE_CONTACTPOOL_DYNAMIC_ALLOCATION) return nullptr;
        mem = btAlignedAlloc(sizeof(btPersistentManifold), 16);
    }
    auto* m = new (mem) btPersistentManifold(b0, b1, 0, breaking, processing);
    tRecords->push_back({Record::Add, m});
    return m;
}

void Dispatcher::releaseManifold(btPersistentManifold* manifold) {
    if (!tRecords) {
        btCollisionDispatcher::releaseManifold(manifold);
        return;
    }
    // The manifold is the pair's own: emptying it now is what Bullet does first.
    clearManifold(manifold);
    tRecords->push_back({Record::Remove, manifold});
}

void* Dispatcher::allocateCollisionAlgorithm(int size) {
    Lock lock(*this);
    return btCollisionDispatcher::allocateCollisionAlgorithm(size);
}

void Dispatcher::freeCollisionAlgorithm(void* ptr) {
    Lock lock(*this);
    btCollisionDispatcher::freeCollisionAlgorithm(ptr);
}

void Dispatcher::Replay(const std::vector<Record>& records, const btDispatcherInfo& info) {
    for (const Record& r : records) {
        switch (r.kind) {
            case Record::Add: {
                auto* m = static_cast<btPersistentManifold*>(r.what);
                m->m_index1a = m_manifoldsPtr.size();
                m_manifoldsPtr.push_back(m);
                break;
            }
            case Record::Remove:
                // Empty already: Bullet's release (a second clear does nothing).
                btCollisionDispatcher::releaseManifold(static_cast<btPersistentManifold*>(r.what));
                break;
            case Record::Pair:
                (*getNearCallback())(*static_cast<btBroadphasePair*>(r.what), *this, info);
                break;
        }
    }
}

void Dispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairs,
                                           const btDispatcherInfo& info, btDispatcher* dispatcher) {
    const auto start = std::chrono::steady_clock::now();
    const int count = pairs->getNumOverlappingPairs();
    pairsSeen += static_cast<std::size_t>(count);
    if (!parallel || threads <= 1 || count < std::max(1, ParallelStep::minPairs) ||
        info.m_dispatchFunc != btDispatcherInfo::DISPATCH_DISCRETE) {
        btCollisionDispatcher::dispatchAllCollisionPairs(pairs, info, dispatcher);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return;
    }
    // The pairs in the order the cache's own walk gives them (it may sort them first).
    struct Collect final : btOverlapCallback {
        std::vector<btBroadphasePair*>* out = nullptr;
        bool processOverlap(btBroadphasePair& p) override {
            out->push_back(&p);
            return false;
        }
    } collect;
    order_.clear();
    collect.out = &order_;
    pairs->processAllOverlappingPairs(&collect, dispatcher, info);

    const int n = static_cast<int>(order_.size());
    const int per = std::max(1, ParallelStep::pairsPerChunk);
    const int chunks = (n + per - 1) / per;
    if (static_cast<int>(records_.size()) < chunks)
        records_.resize(static_cast<std::size_t>(chunks));
    btNearCallback near = getNearCallback();
    inPass_ = true;
    Workers::Shared().For(chunks, [&](int c) {
        std::vector<Record>& records = records_[static_cast<std::size_t>(c)].list;
        records.clear();
        tRecords = &records;
        const int end = std::min(n, (c + 1) * per);
        for (int i = c * per; i < end; ++i)
            (*near)(*order_[static_cast<std::size_t>(i)], *this, info);
        tRecords = nullptr;
    });
    inPass_ = false;
    for (int c = 0; c < chunks; ++c) Replay(records_[static_cast<std::size_t>(c)].list, info);
    ++parallelPasses;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace engine::phys
