#include "answer_budget.hpp"

#include <algorithm>

namespace orvalt::host {

bool AnswerBudget::try_acquire(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (!fits(bytes))
        return false;
    m_held += bytes;
    return true;
}

void AnswerBudget::acquire(std::size_t bytes)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return fits(bytes); });
    m_held += bytes;
}

void AnswerBudget::force_acquire(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_held += bytes;
}

void AnswerBudget::release(std::size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_held -= std::min(bytes, m_held);
    }
    m_released.notify_all();
}

std::size_t AnswerBudget::held() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

}
