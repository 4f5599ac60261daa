/*
 * Checks that a stop request reaches the pending run of its key and no other, neither one under
 * another key nor one begun later under the same key.
 */
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/runtime.hpp"

namespace orvalt::process {
namespace {

namespace asio = boost::asio;

TEST(ActiveSessions, PendingRunsAreMarkedOnlyWhileTheyArePending)
{
    runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 2, .blocking_threads = 1 });
    auto sessions = ActiveSessions::create();
    // Waits on the future until the coroutine has finished, so the captured references stay valid
    // and the flags can be read right after.
    auto stop = [&](std::string const& key) {
        // clang-format off
        asio::co_spawn(runtime.worker(), [&, key]() -> asio::awaitable<void> {
            auto locked = co_await sessions->lock();
            locked.stop_pending(key);
        }, asio::use_future).get();
        // clang-format on
    };
    stop("a"); // nothing pending: nothing remembered
    auto first = sessions->begin_run("a");
    auto other = sessions->begin_run("b");
    EXPECT_FALSE(first.stop_requested());
    stop("a");
    EXPECT_TRUE(first.stop_requested());
    EXPECT_FALSE(other.stop_requested());
    auto later = sessions->begin_run("a");
    EXPECT_FALSE(later.stop_requested());
    first.withdraw();
    // Withdrawing clears the request, although it was set just before.
    EXPECT_FALSE(first.stop_requested());
}

}
}
