#pragma once

// A bound on the answer text the window holds at once. An answer's text
// counts from the moment its command has made it until WebKit reports that
// the page has taken all of it. Holding never waits: the bound is kept where
// answers are made, not where they are handed on. The commands whose answers
// grow with the stored data pass the budget as their gate before they read
// anything: two such commands at a time go on, and only while less than the
// bound is held. So answers made faster than the page takes them cannot pile
// up in the program's memory, and a command that waits holds neither memory
// nor a thread.
//
// Gated answers may take the held text past the bound (their size is known
// only once they are made), by the two last let through at most.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "orvalt/commands/services.hpp"

namespace orvalt::host {

inline constexpr std::size_t ANSWER_BUDGET_BYTES = std::size_t { 128 } << 20;
// Gated commands that may go on at once. One making its answer while the page
// parses the one before keeps the page busy; more would only hold memory.
inline constexpr int GATED_AT_ONCE = 2;

class AnswerBudget final : public commands::AnswerGate {
public:
    explicit AnswerBudget(std::size_t limit = ANSWER_BUDGET_BYTES)
        : m_limit(limit)
    {
    }
    AnswerBudget(AnswerBudget const&) = delete;
    AnswerBudget& operator=(AnswerBudget const&) = delete;

    void acquire(std::size_t bytes);
    void release(std::size_t bytes);
    std::size_t held() const;

    // The gate, in the order of the calls: a start waits behind every start
    // before it.
    void admit(std::function<void()> start) override;
    void leave() override;

    // A share of a budget, released when the hold goes. Movable, so that it
    // can travel with its answer from the thread that made it to the
    // callback that learns the page has it.
    class Hold {
    public:
        Hold() = default;
        static Hold of(std::shared_ptr<AnswerBudget> budget, std::size_t bytes)
        {
            budget->acquire(bytes);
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
    bool may_start() const
    {
        return m_held < m_limit && m_going < GATED_AT_ONCE;
    }
    // Starts the waiting commands the bound now lets through, outside the lock.
    void start_waiting(std::unique_lock<std::mutex> lock);

    std::size_t const m_limit;
    mutable std::mutex m_mutex;
    std::size_t m_held { 0 };
    int m_going { 0 };
    std::deque<std::function<void()>> m_waiting;
};

}
