#pragma once

// A bound on the answer text the window holds at once. An answer's text
// counts from the moment its command has made it until WebKit reports that
// the page has taken it; a command that answers on a worker thread while the
// bound is reached waits there, before its text joins the main queue, so
// that answers made faster than the page takes them cannot pile up in the
// program's memory. The window thread never waits: the window's own commands
// answer at once, over the bound if they must.
//
// An answer larger than the whole bound still goes, once nothing else is
// held, so that no answer waits for ever.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace orvalt::host {

inline constexpr std::size_t ANSWER_BUDGET_BYTES = std::size_t { 256 } << 20;

class AnswerBudget {
public:
    explicit AnswerBudget(std::size_t limit = ANSWER_BUDGET_BYTES)
        : m_limit(limit)
    {
    }
    AnswerBudget(AnswerBudget const&) = delete;
    AnswerBudget& operator=(AnswerBudget const&) = delete;

    // Holds `bytes` if they fit; false, holding nothing, if they do not.
    bool try_acquire(std::size_t bytes);
    // Holds `bytes`, waiting for releases until they fit. Never on the window
    // thread: only a release there can end the wait.
    void acquire(std::size_t bytes);
    // Holds `bytes` at once, over the bound if need be (the window thread's
    // own answers).
    void force_acquire(std::size_t bytes);
    void release(std::size_t bytes);

    std::size_t held() const;

    // A share of a budget, released when the hold goes. Movable, so that it
    // can travel with its answer from the thread that made it to the
    // callback that learns the page has it.
    class Hold {
    public:
        Hold() = default;
        static Hold wait(std::shared_ptr<AnswerBudget> budget, std::size_t bytes)
        {
            budget->acquire(bytes);
            return Hold(std::move(budget), bytes);
        }
        static Hold now(std::shared_ptr<AnswerBudget> budget, std::size_t bytes)
        {
            budget->force_acquire(bytes);
            return Hold(std::move(budget), bytes);
        }
        Hold(Hold&& other) noexcept
            : m_budget(std::move(other.m_budget))
            , m_bytes(std::exchange(other.m_bytes, 0))
        {
        }
        Hold& operator=(Hold&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_budget = std::move(other.m_budget);
                m_bytes = std::exchange(other.m_bytes, 0);
            }
            return *this;
        }
        Hold(Hold const&) = delete;
        Hold& operator=(Hold const&) = delete;
        ~Hold() { reset(); }

        void reset()
        {
            if (auto budget = std::exchange(m_budget, nullptr))
                budget->release(std::exchange(m_bytes, 0));
        }

    private:
        Hold(std::shared_ptr<AnswerBudget> budget, std::size_t bytes)
            : m_budget(std::move(budget))
            , m_bytes(bytes)
        {
        }
        std::shared_ptr<AnswerBudget> m_budget;
        std::size_t m_bytes { 0 };
    };

private:
    bool fits(std::size_t bytes) const { return m_held == 0 || bytes <= m_limit - std::min(m_held, m_limit); }

    std::size_t const m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::size_t m_held { 0 };
};

}
