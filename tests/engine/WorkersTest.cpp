// The worker pool: every item of a job runs once, and For returns only when all of them,
// the ones the workers took included, are done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/Workers.h"

namespace {

TEST(Workers, EveryItemRunsOnceAndIsDoneWhenForReturns) {
    for (int threads : {1, 2, 4, 8}) {
        engine::Workers pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        std::vector<int> runs(257);
        for (int job = 0; job < 200; ++job) {
            // Some items are slow, so that the caller runs out of items while workers still
            // hold theirs.
            pool.For(static_cast<int>(runs.size()), [&](int i) {
                if (i % 64 == 1 && job % 50 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++runs[static_cast<std::size_t>(i)];
            });
            for (std::size_t i = 0; i < runs.size(); ++i)
                ASSERT_EQ(runs[i], job + 1)
                    << "item " << i << ", job " << job << ", " << threads << " threads";
        }
        int nothing = 0;
        pool.For(0, [&](int) { ++nothing; });
        EXPECT_EQ(nothing, 0);
    }
}

TEST(Workers, TheSettingIsClampedToThePool) {
    engine::Workers::SetThreads(64);
    EXPECT_LE(engine::Workers::Threads(), engine::Workers::kMaxThreads);
    engine::Workers::SetThreads(3);
    EXPECT_EQ(engine::Workers::Shared().threads(), 3);
    engine::Workers::SetThreads(1);
    EXPECT_EQ(engine::Workers::Shared().threads(), 1);
    engine::Workers::SetThreads(0);
    EXPECT_GE(engine::Workers::Threads(), 1);
}

}  // namespace
