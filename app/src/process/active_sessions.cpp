/*
 * Keeps two lists of runs by key: those announced but not yet withdrawn, and the agent processes.
 * The process list is reached through Locked, which carries the lock that lock() waited for, while
 * the pending list has a plain mutex of its own held for short steps. So begin_run() and
 * PendingRun::withdraw() need no Locked, and a stop can reach a run that has no process in the
 * list yet.
 */
#include "orvalt/process/active_sessions.hpp"

namespace orvalt::process {

namespace asio = boost::asio;

struct PendingRun::State {
    std::string key;
    // Thread-safe by itself; requested by a stop while the run's key is
    // looked up under ActiveSessions::m_pending_mutex.
    std::stop_source stop;
};

PendingRun::PendingRun(std::shared_ptr<ActiveSessions> sessions, std::shared_ptr<State> state)
    : m_sessions(std::move(sessions))
    , m_state(std::move(state))
{
}

// Our own run is withdrawn first, since overwriting the pointers would leave its entry in the
// pending list with no handle to remove it.
PendingRun& PendingRun::operator=(PendingRun&& other) noexcept
{
    if (this != &other) {
        withdraw();
        m_sessions = std::move(other.m_sessions);
        m_state = std::move(other.m_state);
    }
    return *this;
}

bool PendingRun::stop_requested() const
{
    return m_state && m_state->stop.stop_requested();
}

// A token taken earlier still works after withdraw(), as it shares ownership of the stop state.
std::stop_token PendingRun::stop_token() const
{
    return m_state ? m_state->stop.get_token() : std::stop_token {};
}

// May be repeated: the first call clears both pointers, so a later one does nothing.
void PendingRun::withdraw()
{
    if (m_sessions && m_state)
        m_sessions->withdraw(m_state.get());
    m_sessions.reset();
    m_state.reset();
}

std::shared_ptr<ActiveSessions> ActiveSessions::create(std::chrono::steady_clock::duration earlier_agent_wait)
{
    return std::shared_ptr<ActiveSessions>(new ActiveSessions(earlier_agent_wait));
}

asio::awaitable<ActiveSessions::Locked> ActiveSessions::lock()
{
    auto lock = co_await m_mutex.lock();
    co_return Locked(*this, std::move(lock));
}

PendingRun ActiveSessions::begin_run(std::string key)
{
    auto state = std::make_shared<PendingRun::State>();
    // A copy, because the key itself is moved into the map below; withdraw() finds the entry
    // through this one.
    state->key = key;
    {
        std::lock_guard guard(m_pending_mutex);
        m_pending.emplace(std::move(key), state);
    }
    return PendingRun(shared_from_this(), std::move(state));
}

// Entries are matched by address, not by key alone: with two runs pending under "a", withdrawing
// the second skips the first and leaves it stoppable.
void ActiveSessions::withdraw(PendingRun::State const* state)
{
    std::lock_guard guard(m_pending_mutex);
    auto [first, last] = m_pending.equal_range(state->key);
    for (auto it = first; it != last; ++it) {
        if (it->second.get() == state) {
            m_pending.erase(it);
            return;
        }
    }
}

void ActiveSessions::Locked::insert(std::string const& key, std::shared_ptr<AgentProcess> process)
{
    m_sessions->m_processes.emplace(key, std::move(process));
}

std::vector<std::shared_ptr<AgentProcess>> ActiveSessions::Locked::find_all(std::string const& key) const
{
    std::vector<std::shared_ptr<AgentProcess>> found;
    auto [first, last] = m_sessions->m_processes.equal_range(key);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second);
    return found;
}

// An exited agent is only left out of the result; its entry stays until remove().
std::vector<std::shared_ptr<AgentProcess>> ActiveSessions::Locked::find_running(std::string const& key) const
{
    auto found = find_all(key);
    std::erase_if(found, [](auto const& agent) { return agent->has_exited(); });
    return found;
}

std::shared_ptr<AgentProcess> ActiveSessions::Locked::remove(std::string const& key, AgentProcess const* process)
{
    auto [first, last] = m_sessions->m_processes.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.get() == process) {
            // Taken out before the erase, so the caller gets the entry's reference and decides
            // when to let go of it.
            auto removed = std::move(it->second);
            m_sessions->m_processes.erase(it);
            return removed;
        }
    }
    return nullptr;
}

// Entries stay listed, each until its run withdraws. The copied pointers keep a state alive if
// that happens before its stop is requested.
void ActiveSessions::Locked::stop_pending(std::string const& key)
{
    std::vector<std::shared_ptr<PendingRun::State>> stopped;
    {
        std::lock_guard guard(m_sessions->m_pending_mutex);
        auto [first, last] = m_sessions->m_pending.equal_range(key);
        for (auto it = first; it != last; ++it)
            stopped.push_back(it->second);
    }
    // Outside the pending lock: a stop runs the callbacks of whoever waits
    // for it (a context query gives up), and none of them may have to wait
    // for a run that withdraws meanwhile.
    for (auto const& state : stopped)
        state->stop.request_stop();
}

std::size_t ActiveSessions::Locked::size() const { return m_sessions->m_processes.size(); }

}
