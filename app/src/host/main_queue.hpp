#pragma once

// The one road from any thread to the window thread. Answers and events are
// queued in the order they were produced and run on the GTK main loop by one
// idle source at a time, so the page sees them in that order.

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace orvalt::host {

class MainQueue {
public:
    MainQueue() = default;
    MainQueue(MainQueue const&) = delete;
    MainQueue& operator=(MainQueue const&) = delete;

    // Any thread.
    void post(std::function<void()> work);

    // Holds back the queue's later work for as long as it lives. Work that
    // hands the page something over several turns of the loop (a large
    // answer, in parts) takes one, so that nothing queued after it reaches
    // the page before it is whole. Window thread only, like its release.
    class Pause {
    public:
        Pause() = default;
        Pause(Pause&& other) noexcept
            : m_queue(std::exchange(other.m_queue, nullptr))
        {
        }
        Pause& operator=(Pause&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_queue = std::exchange(other.m_queue, nullptr);
            }
            return *this;
        }
        Pause(Pause const&) = delete;
        Pause& operator=(Pause const&) = delete;
        ~Pause() { reset(); }

        void reset()
        {
            if (auto* queue = std::exchange(m_queue, nullptr))
                queue->resume();
        }

    private:
        friend class MainQueue;
        explicit Pause(MainQueue* queue)
            : m_queue(queue)
        {
        }
        MainQueue* m_queue { nullptr };
    };
    Pause pause();

private:
    static int drain(void* self);
    void resume();
    void schedule();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_items;
    // True while an idle source is on its way or a pause holds the queue:
    // either way a post has nothing to schedule.
    bool m_scheduled { false };
    int m_paused { 0 };
};

}
