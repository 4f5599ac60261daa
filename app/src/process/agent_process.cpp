#include "orvalt/process/agent_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/core/unique_fd.hpp"
#include "orvalt/platform/child_start.hpp"

namespace orvalt::process {

namespace asio = boost::asio;

namespace {

using core::UniqueFd;
using platform::CStringArray;
using platform::has_nul;
using platform::system_error_text;
using platform::search_program;

[[noreturn]] void fail_syscall(std::string_view what, int error)
{
    throw SpawnError(std::string(what) + ": " + system_error_text(error));
}

void refuse_nul(std::string_view value, std::string_view what)
{
    if (has_nul(value))
        throw SpawnError(std::string(what) + " contains a NUL byte");
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe make_pipe()
{
    int fds[2];
    // CLOEXEC, so that programs that other threads start at the same time
    // never inherit a run's pipe (which would keep its output open).
    if (::pipe2(fds, O_CLOEXEC) != 0)
        fail_syscall("pipe2", errno);
    return Pipe { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

std::vector<std::string> child_environment(std::map<std::string, std::string> const& overrides)
{
    std::vector<std::string> env;
    for (auto& item : platform::inherited_environment()) {
        auto key = item.substr(0, item.find('='));
        if (!overrides.contains(key))
            env.push_back(std::move(item));
    }
    for (auto const& [key, value] : overrides) {
        refuse_nul(key, "environment variable name");
        refuse_nul(value, "environment variable " + key);
        env.push_back(key + "=" + value);
    }
    return env;
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

void check(int result, std::string_view what)
{
    if (result != 0)
        fail_syscall(what, result);
}

}

std::optional<std::filesystem::path> resolve_program(std::string const& program)
{
    if (program.find('/') != std::string::npos) {
        std::filesystem::path path(program);
        if (path.is_absolute())
            return path;
        // The child changes to the run's working folder before exec, so a
        // relative path must be made absolute against our own folder first.
        std::error_code ec;
        auto base = std::filesystem::current_path(ec);
        if (ec)
            return path;
        return base / path;
    }
    char const* search = std::getenv("PATH");
    return search_program(program, search ? std::optional<std::string_view>(search) : std::nullopt);
}

AgentProcess::Started AgentProcess::spawn(asio::any_io_executor executor, SpawnOptions const& options)
{
    refuse_nul(options.program, "program path");
    if (auto number = platform::argument_with_nul(options.args))
        throw SpawnError("argument " + std::to_string(*number) + " contains a NUL byte");
    if (options.cwd)
        refuse_nul(options.cwd->native(), "working folder");

    auto program = resolve_program(options.program);
    if (!program)
        throw SpawnError(system_error_text(ENOENT));

    std::vector<std::string> argv_texts;
    argv_texts.reserve(options.args.size() + 1);
    argv_texts.push_back(options.program);
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    CStringArray argv(std::move(argv_texts));
    CStringArray envp(child_environment(options.env_overrides));

    auto out = make_pipe();
    auto err = make_pipe();

    SpawnActions actions;
    check(::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0), "posix_spawn_file_actions_addopen");
    check(::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO), "posix_spawn_file_actions_adddup2");
    check(::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO), "posix_spawn_file_actions_adddup2");
    if (options.cwd)
        check(::posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd->c_str()), "posix_spawn_file_actions_addchdir_np");
    // Descriptors opened without CLOEXEC anywhere in this program must not
    // reach the agent (it could keep another run's pipe open).
    check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1), "posix_spawn_file_actions_addclosefrom_np");

    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    // We ignore SIGPIPE ourselves, and an ignored signal stays ignored across
    // exec; the agent must get the broken pipe when we stop reading.
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    check(::posix_spawnattr_setsigdefault(attributes.get(), &defaults), "posix_spawnattr_setsigdefault");
    check(::posix_spawnattr_setsigmask(attributes.get(), &empty_mask), "posix_spawnattr_setsigmask");
    // A group of its own, numbered by the agent's pid: a stop signals the
    // whole group, and a signal meant for our own group (a Ctrl+C in the
    // terminal that started us) does not reach the agent behind our back.
    check(::posix_spawnattr_setpgroup(attributes.get(), 0), "posix_spawnattr_setpgroup");
    check(::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP), "posix_spawnattr_setflags");

    pid_t pid = -1;
    // glibc reports a failed exec through the return value and reaps the
    // failed child itself, so no zombie is left on this path.
    if (int result = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.get(), envp.get()); result != 0)
        throw SpawnError(system_error_text(result));
    out.write.reset();
    err.write.reset();

    UniqueFd pidfd(::pidfd_open(pid, 0));
    if (pidfd.get() < 0) {
        int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        fail_syscall("pidfd_open", error);
    }

    std::shared_ptr<AgentProcess> process(new AgentProcess(executor, pid, std::move(pidfd)));
    return Started {
        std::move(process),
        Pipes {
            asio::posix::stream_descriptor(executor, out.read.release()),
            asio::posix::stream_descriptor(executor, err.read.release()),
        },
    };
}

AgentProcess::AgentProcess(asio::any_io_executor executor, int pid, UniqueFd pidfd)
    : m_executor(std::move(executor))
    , m_pid(pid)
    , m_pidfd(std::move(pidfd))
{
}

AgentProcess::~AgentProcess()
{
    m_pidfd.reset();
    if (try_reap(false))
        return;
    // Still running: hand it to a reaper that waits as long as it takes.
    int pid = m_pid;
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }).detach();
    } catch (std::system_error const&) {
        // No thread to be had: the agent keeps running and is reaped by init
        // once this program exits.
    }
}

bool AgentProcess::reaped() const
{
    std::lock_guard guard(m_mutex);
    return m_reaped;
}

bool AgentProcess::try_reap(bool block)
{
    std::lock_guard guard(m_mutex);
    if (m_reaped)
        return true;
    while (true) {
        int status = 0;
        int result = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (result == m_pid) {
            m_reaped = true;
            if (WIFEXITED(status))
                m_status = ExitStatus { .signalled = false, .value = WEXITSTATUS(status) };
            else if (WIFSIGNALED(status))
                m_status = ExitStatus { .signalled = true, .value = WTERMSIG(status) };
            return true;
        }
        if (result < 0 && errno == ECHILD) {
            m_reaped = true;
            return true;
        }
        if (result < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool AgentProcess::has_exited() const
{
    {
        std::lock_guard guard(m_mutex);
        if (m_reaped)
            return true;
    }
    // A pidfd turns readable when its process has exited.
    pollfd poll_fd { .fd = m_pidfd.get(), .events = POLLIN, .revents = 0 };
    int result = 0;
    do {
        result = ::poll(&poll_fd, 1, 0);
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

std::optional<AgentProcess::ExitStatus> AgentProcess::exit_status() const
{
    std::lock_guard guard(m_mutex);
    return m_status;
}

bool AgentProcess::terminated() const
{
    std::lock_guard guard(m_mutex);
    return m_terminated;
}

void AgentProcess::terminate()
{
    std::lock_guard guard(m_mutex);
    if (m_reaped)
        return;
    m_terminated = true;
    // While the agent is unreaped (a zombie at worst) its pid cannot be
    // taken by another process, so the group of that number is still the
    // one it started in; the lock keeps the reaping out until both signals
    // are sent. The agent itself is signalled through the pidfd as well,
    // which needs no such care.
    ::kill(-m_pid, SIGKILL);
    ::pidfd_send_signal(m_pidfd.get(), SIGKILL, nullptr, 0);
}

asio::awaitable<void> AgentProcess::exited()
{
    {
        std::lock_guard guard(m_mutex);
        if (m_reaped)
            co_return;
    }
    // A descriptor of our own for this wait, so that several tasks may wait
    // at once without sharing one descriptor object between threads.
    int copy = ::fcntl(m_pidfd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        throw SpawnError("waiting for the agent: " + system_error_text(errno));
    asio::posix::stream_descriptor descriptor(m_executor, copy);
    // A pidfd turns readable when its process has exited.
    auto [ec] = co_await descriptor.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec)
        throw SpawnError("waiting for the agent: " + ec.message());
}

asio::awaitable<void> AgentProcess::wait()
{
    if (try_reap(false))
        co_return;
    co_await exited();
    try_reap(true);
}

asio::awaitable<void> stop_agents(std::vector<std::shared_ptr<AgentProcess>> const& agents)
{
    for (auto const& agent : agents)
        agent->terminate();
    for (auto const& agent : agents) {
        try {
            co_await agent->wait();
        } catch (std::exception const&) {
            // Its own run reaps it, as it removes its entry.
        }
    }
}

}
