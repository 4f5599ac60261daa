#pragma once

// Holds a search in the middle of its statement: the first search that
// reaches the engine's progress check waits there until released, so that a
// test can start a newer search while the older one is certainly running.
// Later searches pass. The held search must have finished before this goes.

#include <atomic>
#include <chrono>
#include <future>

#include "orvalt/storage/session_store.hpp"

namespace testkit {

class HeldSearch {
public:
    HeldSearch()
    {
        orvalt::storage::set_search_progress_hook([this] { hold(); });
    }
    ~HeldSearch()
    {
        release();
        orvalt::storage::set_search_progress_hook({});
    }
    HeldSearch(HeldSearch const&) = delete;
    HeldSearch& operator=(HeldSearch const&) = delete;

    // True once the first search is held; false when none came in time.
    bool wait_until_held() { return m_held.get_future().wait_for(BOUND) == std::future_status::ready; }

    void release()
    {
        if (!m_was_released.exchange(true))
            m_released.set_value();
    }

private:
    // Bounds the waits only so that a broken build fails instead of hanging.
    static constexpr std::chrono::seconds BOUND { 20 };

    void hold()
    {
        if (m_taken.exchange(true))
            return;
        m_held.set_value();
        m_release_signal.wait_for(BOUND);
    }

    std::atomic<bool> m_taken { false };
    std::atomic<bool> m_was_released { false };
    std::promise<void> m_held;
    std::promise<void> m_released;
    std::shared_future<void> m_release_signal = m_released.get_future().share();
};

}
