// Guarantees that background work is bounded: a fixed number of threads, a
// queue that refuses what does not fit, and every accepted task run.

#include "lib/core/support/bounded_workers.hpp"

#include "lib/core/testing/testing.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace veltmark {
namespace {

TEST(BoundedWorkers, RefusesTasksBeyondCapacityAndRunsTheRest) {
    std::atomic<int> ran{0};
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    {
        BoundedWorkers workers(1, 2);
        ASSERT_TRUE(workers.post([&] {
            started.set_value();
            gate.wait();
            ++ran;
        }));
        started.get_future().wait();
        EXPECT_TRUE(workers.post([&] { ++ran; }));
        EXPECT_TRUE(workers.post([&] { ++ran; }));
        EXPECT_FALSE(workers.post([&] { ++ran; })); // the queue holds two
        release.set_value();
        veltmark::testing::eventually([&] { return ran >= 3; });
        EXPECT_EQ(ran, 3);
        EXPECT_TRUE(workers.post([&] { ++ran; }));
        veltmark::testing::eventually([&] { return ran >= 4; });
    }
    EXPECT_EQ(ran, 4);
}

TEST(BoundedWorkers, ThrowingTaskDoesNotStopTheWorker) {
    std::promise<void> done;
    BoundedWorkers workers(1, 4);
    ASSERT_TRUE(workers.post([] { throw std::runtime_error("boom"); }));
    ASSERT_TRUE(workers.post([&] { done.set_value(); }));
    EXPECT_EQ(done.get_future().wait_for(veltmark::testing::kEventLimit), std::future_status::ready);
}

} // namespace
} // namespace veltmark
