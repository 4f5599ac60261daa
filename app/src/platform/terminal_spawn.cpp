#include "terminal_spawn.hpp"

#include <array>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvalt/core/error.hpp"
#include "orvalt/platform/child_start.hpp"

namespace orvalt::platform::detail {

namespace {

using core::UniqueFd;

constexpr std::string_view DEFAULT_TERM = "TERM=xterm-256color";

// The child writes errno on the status pipe when it cannot run the program;
// the pipe closes unwritten at a successful exec().
struct ChildFailure {
    int error_number;
};

// Everything the child needs, made before fork(): after fork() in a
// multi-threaded process only async-signal-safe calls are allowed, so the
// child must not allocate.
struct Prepared {
    std::filesystem::path path;
    CStringArray argv;
    CStringArray envp;
    std::optional<std::string> working_folder;
    int highest_fd = 1024;
};

std::string shown_working_folder(PseudoTerminal::Options const& options)
{
    if (options.working_folder)
        return options.working_folder->string();
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    return ec ? std::string() : here.string();
}

// A NUL byte would cut the message short wherever it is read as a C string.
std::string shown(std::string text)
{
    for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2))
        text.replace(at, 1, "\\0");
    return text;
}

[[noreturn]] void throw_start_failure(PseudoTerminal::Options const& options, std::string const& reason)
{
    throw Error("exec `" + shown(options.program) + "` in cwd `" + shown(shown_working_folder(options)) + "` failed: " + reason);
}

[[noreturn]] void throw_open_failure(int error_number)
{
    throw Error("failed to create pseudo-terminal: " + system_error_text(error_number));
}

// A path is taken as it is: the child resolves a relative one against the
// folder it starts in. A bare name is searched along the environment's PATH.
std::optional<std::filesystem::path> resolve_program(std::string const& program, std::vector<std::string> const& environment)
{
    if (program.find('/') != std::string::npos)
        return std::filesystem::path(program);
    auto search = environment_value(environment, "PATH");
    return search_program(program, search ? std::optional<std::string_view>(*search) : std::nullopt);
}

Prepared prepare(PseudoTerminal::Options const& options)
{
    if (has_nul(options.program))
        throw_start_failure(options, "the program name contains a NUL byte");
    if (auto number = argument_with_nul(options.arguments))
        throw_start_failure(options, "argument " + std::to_string(*number) + " contains a NUL byte");
    for (auto const& entry : options.environment) {
        if (has_nul(entry))
            throw_start_failure(options, "environment entry `" + entry.substr(0, std::min(entry.find('='), entry.find('\0'))) + "` contains a NUL byte");
    }
    std::optional<std::string> working_folder;
    if (options.working_folder) {
        working_folder = options.working_folder->string();
        if (has_nul(*working_folder))
            throw_start_failure(options, "the working folder contains a NUL byte");
    }

    auto path = resolve_program(options.program, options.environment);
    if (!path)
        throw_start_failure(options, system_error_text(ENOENT));

    std::vector<std::string> argument_texts { options.program };
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    auto environment_texts = options.environment;
    if (!environment_value(options.environment, "TERM"))
        environment_texts.emplace_back(DEFAULT_TERM);

    Prepared prepared {
        .path = std::move(*path),
        .argv = CStringArray(std::move(argument_texts)),
        .envp = CStringArray(std::move(environment_texts)),
        .working_folder = std::move(working_folder),
    };

    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        prepared.highest_fd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    return prepared;
}

// Moves `fd` to a number above the standard descriptors, close-on-exec. A
// process started with 0, 1 or 2 closed would otherwise get the terminal or
// the status pipe there, and the child's dup2() onto 0..2 would clobber it.
UniqueFd above_standard(UniqueFd fd)
{
    if (fd.get() > STDERR_FILENO)
        return fd;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        throw_open_failure(errno);
    return UniqueFd(moved);
}

struct TerminalPair {
    UniqueFd master;
    UniqueFd slave;
};

// posix_openpt() rather than openpty(): every descriptor is close-on-exec
// from its first moment, so a program that another thread starts at the same
// time cannot inherit either side. A stray holder of the program's side
// would keep the terminal from ever reporting that the program is gone.
TerminalPair open_terminal(WindowSize size)
{
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        throw_open_failure(errno);
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        throw_open_failure(errno);
    std::array<char, 128> name {};
    if (int error_number = ::ptsname_r(master.get(), name.data(), name.size()); error_number != 0)
        throw_open_failure(error_number);
    UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave)
        throw_open_failure(errno);
    struct winsize window { };
    window.ws_row = size.rows;
    window.ws_col = size.columns;
    if (::ioctl(slave.get(), TIOCSWINSZ, &window) != 0)
        throw_open_failure(errno);
    return { above_standard(std::move(master)), above_standard(std::move(slave)) };
}

// close_range() needs Linux 5.9; older kernels get the plain loop.
void close_between(int first, unsigned last, int highest_fd)
{
    if (::close_range(static_cast<unsigned>(first), last, 0) == 0)
        return;
    for (int fd = first; fd < highest_fd && static_cast<unsigned>(fd) <= last; ++fd)
        ::close(fd);
}

// Runs in the child after fork(): async-signal-safe calls only.
[[noreturn]] void exec_child(Prepared const& prepared, int slave, int status)
{
    auto fail = [status] {
        ChildFailure failure { errno };
        [[maybe_unused]] auto written = ::write(status, &failure, sizeof failure);
        ::_exit(127);
    };

    // The program starts with every signal at its default and none blocked,
    // whatever this process ignores (SIGPIPE above all) or blocks.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number != SIGKILL && signal_number != SIGSTOP)
            ::sigaction(signal_number, &default_action, nullptr);
    }

    if (::setsid() < 0)
        fail();
    if (::ioctl(slave, TIOCSCTTY, 0) < 0)
        fail();
    for (int target = STDIN_FILENO; target <= STDERR_FILENO; ++target) {
        if (::dup2(slave, target) < 0)
            fail();
    }
    // Nothing but the terminal reaches the program; the status pipe closes
    // itself at exec().
    if (status > STDERR_FILENO + 1)
        close_between(STDERR_FILENO + 1, static_cast<unsigned>(status - 1), prepared.highest_fd);
    close_between(status + 1, ~0U, prepared.highest_fd);
    if (prepared.working_folder && ::chdir(prepared.working_folder->c_str()) < 0)
        fail();
    ::execve(prepared.path.c_str(), prepared.argv.get(), prepared.envp.get());
    fail();
    ::_exit(127);
}

void reap(pid_t pid)
{
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) { }
}

}

SpawnedTerminal spawn_in_terminal(PseudoTerminal::Options const& options)
{
    auto prepared = prepare(options);
    auto terminal = open_terminal(options.size);

    std::array<int, 2> pipe_ends {};
    if (::pipe2(pipe_ends.data(), O_CLOEXEC) != 0)
        throw_start_failure(options, system_error_text(errno));
    auto status_read = above_standard(UniqueFd(pipe_ends[0]));
    auto status_write = above_standard(UniqueFd(pipe_ends[1]));

    pid_t pid = ::fork();
    if (pid < 0)
        throw_start_failure(options, system_error_text(errno));
    if (pid == 0)
        exec_child(prepared, terminal.slave.get(), status_write.get());

    // While this process holds the program's side, the terminal would never
    // report the program's end.
    terminal.slave.reset();
    status_write.reset();

    ChildFailure failure {};
    ssize_t got = 0;
    do
        got = ::read(status_read.get(), &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    if (got == 0)
        return { std::move(terminal.master), pid };

    int read_error = errno;
    reap(pid);
    if (got < 0)
        throw_start_failure(options, system_error_text(read_error));
    if (got != static_cast<ssize_t>(sizeof failure))
        throw_start_failure(options, "the child reported its failure incompletely");
    throw_start_failure(options, system_error_text(failure.error_number));
}

}
