#include "orvalt/platform/pseudo_terminal.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvalt/core/error.hpp"
#include "orvalt/platform/child_start.hpp"
#include "terminal_spawn.hpp"

namespace orvalt::platform {

namespace {

using core::UniqueFd;

constexpr std::size_t READ_SIZE = 4096;
constexpr auto REAP_POLL_INTERVAL = std::chrono::milliseconds(10);

// The body of the reader thread. It watches the stop event beside the
// terminal: a plain blocking read() would not end when the owner closes its
// side, and a program's descendant that keeps the terminal open would then
// hold this thread forever.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the thread owns a share of the channel while it runs
void read_terminal(int master, int stop_event, std::shared_ptr<ByteChannel> channel)
{
    std::array<char, READ_SIZE> buffer;
    std::array<pollfd, 2> watched { { { master, POLLIN, 0 }, { stop_event, POLLIN, 0 } } };
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents != 0)
            break;
        if (watched[0].revents == 0)
            continue;
        auto got = ::read(master, buffer.data(), buffer.size());
        if (got > 0) {
            channel->send(std::string(buffer.data(), static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 or EIO: every holder of the program's side is gone (Linux reports
        // that as EIO). Any other error ends the output just the same.
        break;
    }
    channel->close();
}

}

std::vector<std::string> PseudoTerminal::inherited_environment()
{
    return platform::inherited_environment();
}

void PseudoTerminal::set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value)
{
    platform::set_variable(environment, name, value);
}

std::unique_ptr<PseudoTerminal> PseudoTerminal::start(Options const& options)
{
    auto spawned = detail::spawn_in_terminal(options);
    // From here on the owner exists, so a failure to start the reader still
    // stops and reaps the program.
    std::unique_ptr<PseudoTerminal> terminal(new PseudoTerminal(std::move(spawned.master), spawned.pid));
    terminal->start_reader();
    return terminal;
}

PseudoTerminal::PseudoTerminal(UniqueFd master, pid_t pid)
    : m_master(std::move(master))
    , m_pid(pid)
    , m_output(std::make_shared<ByteChannel>())
{
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::start_reader()
{
    m_stop_event = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!m_stop_event)
        throw Error("failed to start the terminal reader: " + system_error_text(errno));
    m_reader = std::thread(read_terminal, m_master.get(), m_stop_event.get(), m_output);
}

void PseudoTerminal::write(std::string_view bytes)
{
    if (!m_master)
        throw Error(system_error_text(EBADF));
    while (!bytes.empty()) {
        auto written = ::write(m_master.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Error(system_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void PseudoTerminal::kill()
{
    if (!m_exit)
        ::kill(m_pid, SIGKILL);
}

ExitStatus PseudoTerminal::record_exit(int wait_status)
{
    ExitStatus status;
    if (WIFEXITED(wait_status))
        status.code = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        status.signal = WTERMSIG(wait_status);
    m_exit = status;
    return status;
}

std::optional<ExitStatus> PseudoTerminal::try_wait()
{
    if (m_exit)
        return m_exit;
    int wait_status = 0;
    pid_t got;
    do
        got = ::waitpid(m_pid, &wait_status, WNOHANG);
    while (got < 0 && errno == EINTR);
    if (got == 0)
        return std::nullopt;
    // ECHILD: somebody else reaped it (SIGCHLD ignored, a global reaper).
    // The pid is no longer ours, so it must not be signalled again.
    if (got < 0) {
        m_exit = ExitStatus {};
        return m_exit;
    }
    return record_exit(wait_status);
}

ExitStatus PseudoTerminal::wait()
{
    if (m_exit)
        return *m_exit;
    int wait_status = 0;
    pid_t got;
    do
        got = ::waitpid(m_pid, &wait_status, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_exit = ExitStatus {};
        return *m_exit;
    }
    return record_exit(wait_status);
}

ExitStatus PseudoTerminal::stop(std::chrono::milliseconds grace)
{
    if (auto status = try_wait())
        return *status;
    ::kill(m_pid, SIGTERM);
    auto const deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto status = try_wait())
            return *status;
        std::this_thread::sleep_for(REAP_POLL_INTERVAL);
    }
    kill();
    return wait();
}

void PseudoTerminal::close(std::chrono::milliseconds grace)
{
    if (m_reader.joinable()) {
        std::uint64_t one = 1;
        // An eventfd write of 1 cannot fail short of a counter overflow.
        [[maybe_unused]] auto written = ::write(m_stop_event.get(), &one, sizeof one);
        m_reader.join();
    }
    m_output->close();
    m_stop_event.reset();
    // Closing the last descriptor of the controlling side hangs the program's
    // session up (SIGHUP), as a closed console window would.
    m_master.reset();
    stop(grace);
}

}
