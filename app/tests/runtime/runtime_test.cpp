/*
 * Tests how the runtime runs work away from the caller: run_blocking moves a body to the blocking
 * pool and brings back its result or exception, and spawn_detached reports failures to a handler.
 * Each test builds its own small runtime. Where results are checked after the runtime's block, its
 * destructor has already waited for the tasks, so the test thread can read them without a race.
 */
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/runtime/runtime.hpp"

namespace orvalt::runtime {
namespace {

namespace asio = boost::asio;

// Counts its lives: a copy or a move is a new one, and a second destruction
// of the same object is recorded instead of freeing its text again.
struct Lives {
    std::atomic<int> made { 0 };
    std::atomic<int> ended { 0 };
    std::atomic<int> ended_twice { 0 };
};

class Counted {
public:
    explicit Counted(Lives& lives)
        : m_lives(&lives)
    {
        ++m_lives->made;
    }
    Counted(Counted const& other)
        : m_lives(other.m_lives)
        , m_text(other.m_text)
    {
        ++m_lives->made;
    }
    // The source keeps its m_lives pointer, because its own destructor still runs and counts; made
    // and ended balance only if moved-from objects are included.
    Counted(Counted&& other) noexcept
        : m_lives(other.m_lives)
        , m_text(std::move(other.m_text))
    {
        ++m_lives->made;
    }
    ~Counted()
    {
        if (!m_alive)
            ++m_lives->ended_twice;
        m_alive = false;
        ++m_lives->ended;
    }
    std::size_t size() const { return m_text.size(); }

private:
    Lives* m_lives;
    // Long enough to live on the heap, so a second destruction would free it twice.
    std::string m_text = std::string(64, 'x');
    bool m_alive { true };
};

TEST(RunBlocking, RunsOnTheBlockingPoolAndDestroysWhatTheBodyCapturedOnce)
{
    Lives lives;
    {
        Runtime runtime(Runtime::Options { .worker_threads = 1, .blocking_threads = 1 });
        auto task = [&]() -> asio::awaitable<std::pair<bool, std::size_t>> {
            // Taken inside the coroutine, so this is the worker's thread and not the test's.
            auto caller = std::this_thread::get_id();
            auto body = [counted = Counted(lives), caller] {
                return std::pair { std::this_thread::get_id() != caller, counted.size() };
            };
            co_return co_await runtime.run_blocking(std::move(body));
        };
        auto [elsewhere, size] = asio::co_spawn(runtime.worker(), task, asio::use_future).get();
        EXPECT_TRUE(elsewhere) << "the body ran on the caller's thread";
        EXPECT_EQ(size, 64u);
    }
    // Checked after the runtime is gone, when no copy of the body can still be waiting in it.
    EXPECT_EQ(lives.ended_twice.load(), 0);
    EXPECT_EQ(lives.made.load(), lives.ended.load());
}

TEST(RunBlocking, WhatTheBodyThrowsReachesTheCaller)
{
    Runtime runtime(Runtime::Options { .worker_threads = 1, .blocking_threads = 1 });
    auto task = [&]() -> asio::awaitable<std::string> {
        auto body = []() -> int { throw std::runtime_error("reading the queue: disk gone"); };
        try {
            co_await runtime.run_blocking(std::move(body));
        } catch (std::runtime_error const& e) {
            co_return e.what();
        }
        co_return "no failure";
    };
    EXPECT_EQ(asio::co_spawn(runtime.worker(), task, asio::use_future).get(), "reading the queue: disk gone");
}

// Takes work by value so that the coroutine owns it while it runs detached. An asio coroutine
// starts suspended, so a throw from work surfaces in the spawned task and not in the call to
// run_work.
asio::awaitable<void> run_work(std::function<void()> work)
{
    work();
    co_return;
}

TEST(SpawnDetached, TheHandlerHearsOnlyOfFailuresWithTheirText)
{
    struct Case {
        char const* name;
        std::function<void()> body;
        char const* report; // nullptr: the handler is never called
    };
    Case const cases[] = {
        { "success", [] {}, nullptr },
        { "standard exception", [] { throw std::runtime_error("the pass broke"); }, "the pass broke" },
        { "anything else", [] { throw 42; }, "unknown failure" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Outlives the runtime because the handler writes to it from the worker.
        std::optional<std::string> reported;
        {
            Runtime runtime(Runtime::Options { .worker_threads = 1, .blocking_threads = 1 });
            spawn_detached(runtime.worker(), run_work(c.body), [&](std::string const& failure) { reported = failure; });
        } // the runtime's destructor waits for the task and its handler
        // The branch is needed because a std::string must not be built from a null pointer.
        if (c.report)
            EXPECT_EQ(reported, std::optional<std::string>(c.report));
        else
            EXPECT_EQ(reported, std::nullopt);
    }
}

}
}
