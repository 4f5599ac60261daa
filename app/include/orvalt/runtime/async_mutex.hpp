#pragma once

// A mutex for coroutines: a task waiting for it is suspended, not its
// thread. Asio has none. Waiters are served first come, first served, and
// each is resumed through its own executor, never inside unlock().

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace orvalt::runtime {

class AsyncMutex;

// Holds the mutex until it is destroyed (or moved from), so that an
// exception cannot skip the release.
class [[nodiscard]] AsyncLock {
public:
    AsyncLock() = default;
    explicit AsyncLock(AsyncMutex& mutex)
        : m_mutex(&mutex)
    {
    }
    AsyncLock(AsyncLock&& other) noexcept
        : m_mutex(std::exchange(other.m_mutex, nullptr))
    {
    }
    // Releasing may throw only when the next waiter's resumption cannot be
    // posted; ending the program then beats leaving that waiter for ever.
    AsyncLock& operator=(AsyncLock&& other) noexcept; // NOLINT(bugprone-exception-escape)
    AsyncLock(AsyncLock const&) = delete;
    AsyncLock& operator=(AsyncLock const&) = delete;
    ~AsyncLock() { release(); } // NOLINT(bugprone-exception-escape): as operator=

    bool owns_lock() const { return m_mutex != nullptr; }
    void release();

private:
    AsyncMutex* m_mutex { nullptr };
};

class AsyncMutex {
public:
    AsyncMutex() = default;
    AsyncMutex(AsyncMutex const&) = delete;
    AsyncMutex& operator=(AsyncMutex const&) = delete;

    // Resumes the caller on its own executor once it holds the mutex.
    boost::asio::awaitable<AsyncLock> lock();
    // Takes the mutex only when it is free at once.
    AsyncLock try_lock();

private:
    friend class AsyncLock;
    // The handler is kept behind a pointer: Boost 1.81's
    // any_completion_handler recurses without end when it is posted or
    // moved through asio's own wrappers, so only the pointer moves.
    struct Waiter {
        boost::asio::any_io_executor executor;
        std::unique_ptr<boost::asio::any_completion_handler<void()>> handler;
    };
    void unlock();

    std::mutex m_state_mutex;
    bool m_locked { false };
    std::deque<Waiter> m_waiters;
};

}
