#include "orvalt/process/active_sessions.hpp"


namespace orvalt::process {

namespace asio = boost::asio;

struct PendingRun::State {
    std::string key;
    bool stop_requested { false }; // guarded by ActiveSessions::m_pending_mutex
};

PendingRun::PendingRun(std::shared_ptr<ActiveSessions> sessions, std::shared_ptr<State> state)
    : m_sessions(std::move(sessions))
    , m_state(std::move(state))
{
}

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
    if (!m_sessions || !m_state)
        return false;
    std::lock_guard guard(m_sessions->m_pending_mutex);
    return m_state->stop_requested;
}

void PendingRun::withdraw()
{
    if (m_sessions && m_state)
        m_sessions->withdraw(m_state.get());
    m_sessions.reset();
    m_state.reset();
}

std::shared_ptr<ActiveSessions> ActiveSessions::create()
{
    return std::shared_ptr<ActiveSessions>(new ActiveSessions());
}

asio::awaitable<ActiveSessions::Locked> ActiveSessions::lock()
{
    auto lock = co_await m_mutex.lock();
    co_return Locked(*this, std::move(lock));
}

PendingRun ActiveSessions::begin_run(std::string key)
{
    auto state = std::make_shared<PendingRun::State>();
    state->key = key;
    {
        std::lock_guard guard(m_pending_mutex);
        m_pending.emplace(std::move(key), state);
    }
    return PendingRun(shared_from_this(), std::move(state));
}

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

std::shared_ptr<AgentProcess> ActiveSessions::Locked::insert(std::string const& key, std::shared_ptr<AgentProcess> process)
{
    auto& slot = m_sessions->m_processes[key];
    return std::exchange(slot, std::move(process));
}

std::shared_ptr<AgentProcess> ActiveSessions::Locked::find(std::string const& key) const
{
    auto it = m_sessions->m_processes.find(key);
    return it == m_sessions->m_processes.end() ? nullptr : it->second;
}

std::shared_ptr<AgentProcess> ActiveSessions::Locked::remove(std::string const& key, AgentProcess const* process)
{
    auto it = m_sessions->m_processes.find(key);
    if (it == m_sessions->m_processes.end() || it->second.get() != process)
        return nullptr;
    auto removed = std::move(it->second);
    m_sessions->m_processes.erase(it);
    return removed;
}

void ActiveSessions::Locked::stop_pending(std::string const& key)
{
    std::lock_guard guard(m_sessions->m_pending_mutex);
    auto [first, last] = m_sessions->m_pending.equal_range(key);
    for (auto it = first; it != last; ++it)
        it->second->stop_requested = true;
}

std::size_t ActiveSessions::Locked::size() const { return m_sessions->m_processes.size(); }

}
