#pragma once

// The one road from any thread to the window thread. Answers and events are
// queued in the order they were produced and run on the GTK main loop by one
// idle source at a time, so the page sees them in that order.

#include <deque>
#include <functional>
#include <mutex>

namespace orvalt::host {

class MainQueue {
public:
    MainQueue() = default;
    MainQueue(MainQueue const&) = delete;
    MainQueue& operator=(MainQueue const&) = delete;

    // Any thread.
    void post(std::function<void()> work);

private:
    static int drain(void* self);

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    bool m_scheduled { false };
};

}
