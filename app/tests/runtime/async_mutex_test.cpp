/*
 * Tests the coroutine mutex for exclusion and for fairness. The first test lets 200 tasks compete
 * on four threads, the second queues five waiters on one thread and lets one of them throw.
 */
#include <atomic>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/runtime/async_mutex.hpp"
#include "orvalt/runtime/runtime.hpp"

namespace orvalt::runtime {
namespace {

namespace asio = boost::asio;

// Many tasks on several threads take the mutex, hold it across a
// suspension, and never overlap.
TEST(AsyncMutex, HoldersNeverOverlapAcrossSuspensions)
{
    // Declared outside the runtime's block because the detached tasks refer to them until the
    // runtime's destructor has waited for them.
    runtime::AsyncMutex mutex;
    std::atomic<int> inside { 0 };
    std::atomic<int> overlaps { 0 };
    std::atomic<int> done { 0 };
    {
        runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 4, .blocking_threads = 1 });
        for (int i = 0; i < 200; ++i) {
            // clang-format off
            asio::co_spawn(runtime.worker(), [&]() -> asio::awaitable<void> {
                auto lock = co_await mutex.lock();
                // fetch_add returns the count before the addition, so a lone holder sees 0.
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::microseconds(50));
                co_await timer.async_wait(asio::use_awaitable);
                // Counted down while the lock is still held; after the release, the next holder
                // could still see 1.
                inside.fetch_sub(1);
                done.fetch_add(1);
            }, asio::detached);
            // clang-format on
        }
    }
    EXPECT_EQ(done.load(), 200);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(AsyncMutex, WaitersAreServedInOrderAndAThrowReleases)
{
    runtime::AsyncMutex mutex;
    std::vector<int> order;
    runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 1, .blocking_threads = 1 });
    // Holding the mutex first forces all five tasks to queue.
    auto held = mutex.try_lock();
    ASSERT_TRUE(held.owns_lock());
    EXPECT_FALSE(mutex.try_lock().owns_lock());
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 5; ++i) {
        // clang-format off
        waiters.push_back(asio::co_spawn(runtime.worker(), [&, i]() -> asio::awaitable<void> {
            auto lock = co_await mutex.lock();
            order.push_back(i);
            // Thrown after the push, so 2 still appears in order; unwinding destroys lock, which
            // must hand the mutex to waiter 3.
            if (i == 2)
                throw std::runtime_error("released anyway");
        }, asio::use_future));
        // Each waiter queues before the next one starts.
        asio::co_spawn(runtime.worker(), []() -> asio::awaitable<void> { co_return; }, asio::use_future).get();
        // clang-format on
    }
    // This has to unlock the mutex, or the waits below would never end.
    held.release();
    for (auto& waiter : waiters) {
        // Waiter 2's exception comes out of get; catching it here lets the loop wait for the rest
        // before order is read.
        try {
            waiter.get();
        } catch (std::runtime_error const&) {
        }
    }
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE(mutex.try_lock().owns_lock());
}

}
}
