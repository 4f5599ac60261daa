#pragma once

// Starting the agent program and keeping hold of it.
//
// The agent is started with posix_spawn: an argument vector (never a shell),
// standard input from the null device, standard output and standard error on
// pipes of our own, no other descriptor inherited, SIGPIPE back at its default
// disposition, the signal mask cleared, and in a process group of its own, so
// that a stop also ends what the agent started (a development server left
// running with "&"). The process is then tracked through a pidfd, so
// terminating it can never hit a recycled pid, and its exit is awaited
// without pinning a thread.
//
// Decision on child processes: an agent is never killed because a handle
// goes away. When the last handle of a process that has not been reaped is
// dropped, a detached reaper thread waits for it, so that it keeps running
// as long as it likes and leaves no zombie behind. Only terminate() stops it.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "orvalt/core/error.hpp"
#include "orvalt/core/unique_fd.hpp"

namespace orvalt::process {

// The longest single argument that Linux passes to a program
// (MAX_ARG_STRLEN: 32 pages of 4 KiB, the final NUL included); a longer one
// fails the start with "Argument list too long".
inline constexpr std::size_t MAX_ARGUMENT_BYTES = 128 * 1024 - 1;

struct SpawnOptions {
    std::string program; // a path, or a bare name looked up in PATH
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    // Set or replaced in the inherited environment.
    std::map<std::string, std::string> env_overrides;
};

// A start that failed; what() is the operating system's text (or the reason
// an argument cannot be passed, such as a NUL byte inside it).
class SpawnError : public Error {
public:
    using Error::Error;
};

class AgentProcess {
public:
    struct Pipes {
        boost::asio::posix::stream_descriptor out;
        boost::asio::posix::stream_descriptor err;
    };
    struct Started {
        std::shared_ptr<AgentProcess> process;
        Pipes pipes;
    };

    // Throws SpawnError. The pipes belong to the caller; the process handle
    // owns none of them.
    static Started spawn(boost::asio::any_io_executor, SpawnOptions const&);

    AgentProcess(AgentProcess const&) = delete;
    AgentProcess& operator=(AgentProcess const&) = delete;
    ~AgentProcess();

    // How the agent ended: its exit code, or the signal that ended it.
    struct ExitStatus {
        bool signalled { false };
        int value { 0 };
        bool operator==(ExitStatus const&) const = default;
    };

    int pid() const { return m_pid; }
    bool reaped() const;
    // True once the agent has exited, reaped or not. Does not wait.
    bool has_exited() const;
    // Known once this handle has reaped the agent (nullopt before, and when
    // someone else reaped it).
    std::optional<ExitStatus> exit_status() const;
    // Sends SIGKILL to the agent and to every process of its group. A
    // process that has exited already counts as success; once the agent has
    // been reaped its group is left alone, since its number may then stand
    // for someone else's group.
    void terminate();
    // terminate() was called before the agent was reaped: whatever its end,
    // this program asked for it.
    bool terminated() const;
    // Completes once the process has exited, leaving it unreaped (its group
    // can still be signalled). Safe to call again and from several tasks.
    boost::asio::awaitable<void> exited();
    // Completes once the process has exited and has been reaped; at once
    // when it already was. Safe to call again and from several tasks.
    boost::asio::awaitable<void> wait();

private:
    AgentProcess(boost::asio::any_io_executor, int pid, core::UniqueFd pidfd);
    bool try_reap(bool block);

    boost::asio::any_io_executor m_executor;
    int m_pid;
    core::UniqueFd m_pidfd;
    mutable std::mutex m_mutex;
    bool m_reaped { false };
    bool m_terminated { false };
    std::optional<ExitStatus> m_status;
};

// Stops every agent of `agents` (terminate()) and then waits until each has
// exited and been reaped; a failed wait is ignored (the agent's own run
// reaps it). What a stop does, whoever asks for it.
boost::asio::awaitable<void> stop_agents(std::vector<std::shared_ptr<AgentProcess>> const& agents);

// The absolute path a program will be started from: a bare name is looked
// up in the absolute folders of PATH (never in the current folder, whatever
// PATH says), a relative path is taken against the current folder (and not
// the child's working folder). nullopt when a bare name is found nowhere.
std::optional<std::filesystem::path> resolve_program(std::string const& program);

}
