/*
 * Hands one lock at a time to coroutines, which wait by suspending instead of blocking a thread.
 * The flag m_locked and the queue m_waiters are both guarded by m_state_mutex, which is held only
 * for brief bookkeeping. Releasing an AsyncLock calls unlock, which either clears the flag or
 * wakes the waiter that has queued longest.
 */
#include "orvalt/runtime/async_mutex.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvalt::runtime {

namespace asio = boost::asio;

// NOLINTNEXTLINE(bugprone-exception-escape): see the declaration
AsyncLock& AsyncLock::operator=(AsyncLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_mutex = std::exchange(other.m_mutex, nullptr);
    }
    return *this;
}

void AsyncLock::release()
{
    // The pointer is cleared before unlocking, so a second release does nothing.
    if (auto* mutex = std::exchange(m_mutex, nullptr))
        mutex->unlock();
}

asio::awaitable<AsyncLock> AsyncMutex::lock()
{
    auto executor = co_await asio::this_coro::executor;
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this, executor](auto handler) {
            auto handler_executor = asio::get_associated_executor(handler, executor);
            std::unique_lock guard(m_state_mutex);
            if (!m_locked) {
                m_locked = true;
                guard.unlock();
                // Completing through post keeps the caller's stack flat and
                // the resumption on its own executor.
                asio::post(handler_executor, std::move(handler));
                return;
            }
            // The test of m_locked and this push happen under one guard, so an unlock cannot slip
            // between them and leave the waiter asleep.
            m_waiters.push_back(Waiter { handler_executor,
                std::make_unique<asio::any_completion_handler<void()>>(std::move(handler)) });
        },
        asio::use_awaitable);
    // On both paths m_locked is already true here: set above, or left set by unlock.
    co_return AsyncLock(*this);
}

AsyncLock AsyncMutex::try_lock()
{
    std::lock_guard guard(m_state_mutex);
    if (m_locked)
        return AsyncLock();
    m_locked = true;
    return AsyncLock(*this);
}

void AsyncMutex::unlock()
{
    Waiter next;
    {
        std::lock_guard guard(m_state_mutex);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // The mutex passes straight to the first waiter and stays locked.
        next = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    asio::post(next.executor, [handler = std::move(next.handler)]() mutable { std::move (*handler)(); });
}

}
