#pragma once

// The asynchronous runtime: a worker pool that runs command tasks, run tasks
// and pipe readers as coroutines, and a blocking pool for work that blocks a
// thread (the usage probe, HTTP requests, loading atoms for an upload).

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvalt::runtime {

namespace detail {

// A coroutine function rather than a coroutine lambda, so that the body is a
// parameter and lives in the coroutine's own frame.
template<typename Body>
boost::asio::awaitable<std::invoke_result_t<Body>> invoke_body(Body body)
{
    co_return body();
}

}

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
    //
    // Name the body before the co_await and move it in:
    //     auto load = [id = std::move(id)] { return storage::load_session(id); };
    //     auto atoms = co_await runtime.run_blocking(std::move(load));
    // g++ 12 destroys a temporary lambda (or any other aggregate) made inside
    // a co_await expression twice, which frees what it captured twice; a
    // named one is moved from and destroyed once. Nothing inside this
    // function can guard against that, since the temporary belongs to the
    // caller's expression.
    template<typename Body>
    boost::asio::awaitable<std::invoke_result_t<Body>> run_blocking(Body body)
    {
        co_return co_await boost::asio::co_spawn(blocking(), detail::invoke_body(std::move(body)), boost::asio::use_awaitable);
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

// The text of what a task threw, for a report.
inline std::string failure_text(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// Starts `task` on `executor` with nobody waiting for it. The task handles
// the failures it expects itself; `on_failure` hears, with its text, of
// whatever still escapes it (a fault of the program), on the thread that ran
// the task. It is never called when the task succeeds, and nothing is ever
// rethrown into the pool.
template<typename OnFailure>
void spawn_detached(boost::asio::any_io_executor executor, boost::asio::awaitable<void> task, OnFailure on_failure)
{
    boost::asio::co_spawn(std::move(executor), std::move(task),
        [on_failure = std::move(on_failure)](std::exception_ptr const& failure) mutable {
            if (failure)
                on_failure(failure_text(failure));
        });
}

}
