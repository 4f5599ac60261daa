#include "orvalt/process/live_runs.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace orvalt::process {

// Guarded by the list's mutex, except `wake`, which never changes, and
// `requested`, which its run reads with every message it handles.
struct LiveRun::Entry {
    std::function<void()> wake;
    std::atomic<std::uint64_t> requested { 0 };
    std::uint64_t served { 0 };
    bool finished { false };
};

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<LiveRun::Entry>> entries;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}

LiveRun::LiveRun(std::function<void()> wake)
    : m_entry(std::make_shared<Entry>())
{
    m_entry->wake = std::move(wake);
    auto& list = registry();
    std::lock_guard guard(list.mutex);
    list.entries.push_back(m_entry);
}

LiveRun::~LiveRun()
{
    auto& list = registry();
    {
        std::lock_guard guard(list.mutex);
        m_entry->finished = true;
        std::erase(list.entries, m_entry);
    }
    list.changed.notify_all();
}

std::uint64_t LiveRun::requested() const
{
    return m_entry->requested.load();
}

void LiveRun::served(std::uint64_t request)
{
    auto& list = registry();
    {
        std::lock_guard guard(list.mutex);
        m_entry->served = std::max(m_entry->served, request);
    }
    list.changed.notify_all();
}

void LiveRun::finish()
{
    auto& list = registry();
    {
        std::lock_guard guard(list.mutex);
        m_entry->finished = true;
    }
    list.changed.notify_all();
}

bool flush_all(std::chrono::steady_clock::time_point deadline)
{
    struct Asked {
        std::shared_ptr<LiveRun::Entry> entry;
        std::uint64_t request;
    };
    auto& list = registry();
    std::vector<Asked> asked;
    {
        std::lock_guard guard(list.mutex);
        for (auto const& entry : list.entries) {
            if (!entry->finished)
                asked.push_back({ entry, entry->requested.fetch_add(1) + 1 });
        }
    }
    // Woken outside the lock: a wake may hand work to the run's executor,
    // and the runs take this lock to answer. Holding the entries keeps each
    // callback (and what it reaches) alive meanwhile, even for a run that
    // ends right now.
    for (auto const& a : asked)
        a.entry->wake();

    std::unique_lock guard(list.mutex);
    return list.changed.wait_until(guard, deadline, [&] {
        return std::all_of(asked.begin(), asked.end(), [](Asked const& a) {
            return a.entry->finished || a.entry->served >= a.request;
        });
    });
}

}
