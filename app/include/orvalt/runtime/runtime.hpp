#pragma once

// The asynchronous runtime: a worker pool that runs command tasks, run tasks
// and pipe readers as coroutines, and a blocking pool for work that blocks a
// thread (the usage probe, HTTP requests, loading atoms for an upload).

#include <exception>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvalt::runtime {

class Runtime {
public:
    struct Options {
        unsigned worker_threads = 4;
        unsigned blocking_threads = 8;
    };
    Runtime()
        : Runtime(Options {})
    {
    }
    explicit Runtime(Options options)
        : m_workers(options.worker_threads)
        , m_blocking(options.blocking_threads)
    {
    }
    // Waits for every task already started to finish.
    ~Runtime()
    {
        m_workers.join();
        m_blocking.join();
    }
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    boost::asio::any_io_executor worker() { return m_workers.get_executor(); }
    boost::asio::any_io_executor blocking() { return m_blocking.get_executor(); }

    // Runs `body` on the blocking pool and resumes the caller on its own
    // executor with the result (or the exception `body` threw).
    template<typename Body>
    boost::asio::awaitable<std::invoke_result_t<Body>> run_blocking(Body body)
    {
        using Result = std::invoke_result_t<Body>;
        // The task is named before it is handed over: g++ 12 destroys a
        // capturing lambda written inside the co_await expression twice.
        auto task = [body = std::move(body)]() mutable -> boost::asio::awaitable<Result> { co_return body(); };
        co_return co_await boost::asio::co_spawn(blocking(), std::move(task), boost::asio::use_awaitable);
    }

    // Stops both pools without waiting for queued work (process exit).
    void stop()
    {
        m_workers.stop();
        m_blocking.stop();
    }

private:
    boost::asio::thread_pool m_workers;
    boost::asio::thread_pool m_blocking;
};

}
