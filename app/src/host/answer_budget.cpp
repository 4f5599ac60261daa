/*
 * Keeps the held bytes, the running count and the queue under one mutex. The calls that may let a
 * command go on end in start_waiting, which takes over their lock.
 */
#include "answer_budget.hpp"

#include <algorithm>
#include <vector>

namespace orvalt::host {

void AnswerBudget::acquire(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_held += bytes;
}

void AnswerBudget::release(std::size_t bytes)
{
    std::unique_lock lock(m_mutex);
    // Clamped, because the unsigned count would otherwise wrap and shut the gate.
    m_held -= std::min(bytes, m_held);
    start_waiting(std::move(lock));
}

std::size_t AnswerBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

void AnswerBudget::admit(std::function<void()> start)
{
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(std::move(start));
    start_waiting(std::move(lock));
}

void AnswerBudget::leave()
{
    std::unique_lock lock(m_mutex);
    m_going -= m_going > 0 ? 1 : 0;
    start_waiting(std::move(lock));
}

void AnswerBudget::start_waiting(std::unique_lock<std::mutex> lock)
{
    std::vector<std::function<void()>> starts;
    while (!m_waiting.empty() && may_start()) {
        // Counted here, so with none going and three waiting, two leave.
        ++m_going;
        starts.push_back(std::move(m_waiting.front()));
        m_waiting.pop_front();
    }
    // A start may call back into this budget, which would deadlock under the lock.
    lock.unlock();
    for (auto& start : starts)
        start();
}

}
