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
    // The queue lives as long as the program (the process ends with _exit),
    // so the source may keep a plain pointer to it.
    if (schedule)
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

int MainQueue::drain(void* self_pointer)
{
    // One batch per turn of the main loop: while workers keep posting (a
    // storm of answers, a fast stream), drawing and input still get their
    // turns between batches. Order is kept: later work waits in m_items.
    auto& self = *static_cast<MainQueue*>(self_pointer);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self.m_mutex);
        batch.swap(self.m_items);
    }
    for (auto& work : batch)
        work();
    std::lock_guard lock(self.m_mutex);
    if (!self.m_items.empty())
        return G_SOURCE_CONTINUE;
    self.m_scheduled = false;
    return G_SOURCE_REMOVE;
}

}
