#pragma once

// The running-sessions map: session id (canonical lower-case text) to the
// agent processes of its runs, behind one asynchronous mutex. The
// application makes exactly one and hands the same shared instance to every
// command.
//
// At no moment do two agents of one session run: a run of a session whose
// earlier agent has not exited yet (an answer sent while the agent is still
// flushing after its stop line) waits for that agent, at most
// `earlier_agent_wait()`, then stops it as a stop does, and only then starts
// its own. An entry stays until its agent has exited, so that a run that is
// waiting sees every agent still alive. The map still keeps every entry a
// session has and each run removes only its own: a stop reaches all of them.
//
// Besides the map it remembers the runs that are being prepared (between
// their command's answer and the start of their agent), so that a stop
// requested in that window is not lost: the run then ends without starting
// its agent, and a context query it waits for is given up at once. Such a
// stop concerns only the runs preparing at that moment.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "orvalt/process/agent_process.hpp"
#include "orvalt/runtime/async_mutex.hpp"

namespace orvalt::process {

class ActiveSessions;

// A run that has not started its agent yet. Withdrawn when destroyed.
class PendingRun {
public:
    PendingRun() = default;
    PendingRun(PendingRun&&) noexcept = default;
    PendingRun& operator=(PendingRun&&) noexcept;
    PendingRun(PendingRun const&) = delete;
    PendingRun& operator=(PendingRun const&) = delete;
    ~PendingRun() { withdraw(); }

    bool stop_requested() const;
    // Signalled when a stop is requested; a default token for a run that
    // was never registered.
    std::stop_token stop_token() const;
    void withdraw();

private:
    friend class ActiveSessions;
    struct State;
    PendingRun(std::shared_ptr<ActiveSessions>, std::shared_ptr<State>);

    std::shared_ptr<ActiveSessions> m_sessions;
    std::shared_ptr<State> m_state;
};

// How long a run waits for an earlier agent of its session to exit before
// it stops that agent: as long as the page waits for a run's end before it
// continues by itself.
inline constexpr std::chrono::steady_clock::duration EARLIER_AGENT_WAIT = std::chrono::seconds(30);

class ActiveSessions : public std::enable_shared_from_this<ActiveSessions> {
public:
    static std::shared_ptr<ActiveSessions> create(std::chrono::steady_clock::duration earlier_agent_wait = EARLIER_AGENT_WAIT);

    std::chrono::steady_clock::duration earlier_agent_wait() const { return m_earlier_agent_wait; }

    // The map while the mutex is held; the mutex is released when this goes.
    class Locked {
    public:
        // Adds an entry beside those the session has already.
        void insert(std::string const& key, std::shared_ptr<AgentProcess>);
        // Every agent registered under `key`, oldest first.
        std::vector<std::shared_ptr<AgentProcess>> find_all(std::string const& key) const;
        // Those of them that have not exited yet.
        std::vector<std::shared_ptr<AgentProcess>> find_running(std::string const& key) const;
        // Removes the entry of `process` alone: a run must not unregister
        // the agent of another run of the same session.
        std::shared_ptr<AgentProcess> remove(std::string const& key, AgentProcess const* process);
        // Marks every run of `key` that is being prepared right now.
        void stop_pending(std::string const& key);
        std::size_t size() const;

        void release() { m_lock.release(); }

    private:
        friend class ActiveSessions;
        Locked(ActiveSessions& sessions, runtime::AsyncLock lock)
            : m_sessions(&sessions)
            , m_lock(std::move(lock))
        {
        }
        ActiveSessions* m_sessions;
        runtime::AsyncLock m_lock;
    };

    boost::asio::awaitable<Locked> lock();

    // Called by a command before it answers, so that the run counts as
    // preparing from the moment the interface knows of it.
    PendingRun begin_run(std::string key);

private:
    friend class PendingRun;
    explicit ActiveSessions(std::chrono::steady_clock::duration earlier_agent_wait)
        : m_earlier_agent_wait(earlier_agent_wait)
    {
    }
    void withdraw(PendingRun::State const*);

    std::chrono::steady_clock::duration const m_earlier_agent_wait;

    runtime::AsyncMutex m_mutex;
    std::multimap<std::string, std::shared_ptr<AgentProcess>> m_processes;

    // Guarded by its own plain mutex, held only for single operations, so
    // that a run can be withdrawn from a destructor.
    mutable std::mutex m_pending_mutex;
    std::multimap<std::string, std::shared_ptr<PendingRun::State>> m_pending;
};

}
