#include "main_queue.hpp"

#include <glib.h>

#include <utility>

namespace orvalt::host {

void MainQueue::post(std::function<void()> work)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
        schedule = !std::exchange(m_scheduled, true);
    }
    if (schedule)
        this->schedule();
}

void MainQueue::schedule()
{
    // The queue lives as long as the program (the process ends with _exit),
    // so the source may keep a plain pointer to it.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

MainQueue::Pause MainQueue::pause()
{
    std::lock_guard lock(m_mutex);
    ++m_paused;
    m_scheduled = true;
    return Pause(this);
}

void MainQueue::resume()
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        if (--m_paused > 0)
            return;
        schedule = !m_items.empty();
        m_scheduled = schedule;
    }
    if (schedule)
        this->schedule();
}

int MainQueue::drain(void* self_pointer)
{
    // One batch per turn of the main loop: while workers keep posting (a
    // storm of answers, a fast stream), drawing and input still get their
    // turns between batches. Order is kept: later work waits in m_items, and
    // what a pause holds back goes back to the front of it.
    auto& self = *static_cast<MainQueue*>(self_pointer);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self.m_mutex);
        if (self.m_paused > 0)
            return G_SOURCE_REMOVE; // resume() schedules the queue again
        batch.swap(self.m_items);
    }
    while (!batch.empty()) {
        auto work = std::move(batch.front());
        batch.pop_front();
        work();
        std::lock_guard lock(self.m_mutex);
        if (self.m_paused > 0) {
            self.m_items.insert(self.m_items.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
            return G_SOURCE_REMOVE;
        }
    }
    std::lock_guard lock(self.m_mutex);
    if (!self.m_items.empty())
        return G_SOURCE_CONTINUE;
    self.m_scheduled = false;
    return G_SOURCE_REMOVE;
}

}
