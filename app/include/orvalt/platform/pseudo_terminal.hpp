#pragma once

// A program running in a pseudo-terminal of its own: it sees a terminal of
// the given size as its standard input, output and error and as its
// controlling terminal, in a new session. This process holds the other
// (controlling) side: keys written there are what the program reads, and a
// reader thread passes everything the program draws, escape sequences
// included, on a channel.
//
// When the owner goes away it ends the reader thread, closes the terminal
// (which hangs the program's session up), stops the program and reaps it, so
// neither a thread, a descriptor nor a zombie outlives the object.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "orvalt/platform/byte_channel.hpp"
#include "orvalt/core/unique_fd.hpp"

namespace orvalt::platform {

struct WindowSize {
    unsigned short rows = 24;
    unsigned short columns = 80;
};

struct ExitStatus {
    std::optional<int> code;   // the exit code, when the program exited
    std::optional<int> signal; // the signal, when one ended the program
};

constexpr auto DEFAULT_STOP_GRACE = std::chrono::milliseconds(1000);

class PseudoTerminal {
public:
    struct Options {
        // A path, or a bare name looked up along the absolute entries of the
        // environment's PATH.
        std::string program;
        // The arguments after the program's own name.
        std::vector<std::string> arguments;
        // None: the program starts in this process's working folder.
        std::optional<std::filesystem::path> working_folder;
        // The program's whole environment as "NAME=value" entries. TERM is
        // added as "xterm-256color" when it has none.
        std::vector<std::string> environment;
        WindowSize size;
    };

    // This process's environment, as entries for Options::environment.
    static std::vector<std::string> inherited_environment();
    // Replaces the entry for `name`, or appends one.
    static void set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value);

    // Opens the terminal and starts the program in it. Throws Error when the
    // terminal cannot be opened ("failed to create pseudo-terminal: ...") or
    // the program cannot be started ("exec `prog` in cwd `dir` failed: ...");
    // a failed start is known when this returns, and leaves no process.
    static std::unique_ptr<PseudoTerminal> start(Options const&);

    ~PseudoTerminal();
    PseudoTerminal(PseudoTerminal const&) = delete;
    PseudoTerminal& operator=(PseudoTerminal const&) = delete;

    pid_t pid() const { return m_pid; }

    // Chunks of 1 to 4096 bytes as the program draws them; closed when every
    // holder of the terminal's program side is gone, or by close().
    std::shared_ptr<ByteChannel> output() const { return m_output; }

    // Types `bytes`; blocks until all are taken. Throws Error with the
    // system's text for the failure (for example once the program is gone).
    void write(std::string_view bytes);

    // Sends SIGKILL unless the program is reaped already; the result is not
    // reported.
    void kill();
    // The exit status once the program has ended, reaping it; none while it
    // runs.
    std::optional<ExitStatus> try_wait();
    // Blocks until the program ends and reaps it.
    ExitStatus wait();
    // SIGTERM, then SIGKILL when the program is still there after `grace`;
    // reaps it.
    ExitStatus stop(std::chrono::milliseconds grace = DEFAULT_STOP_GRACE);

    // Ends the reader thread, closes the terminal and stops the program. The
    // destructor does this; it is safe to call more than once.
    void close(std::chrono::milliseconds grace = DEFAULT_STOP_GRACE);

private:
    PseudoTerminal(core::UniqueFd master, pid_t pid);
    void start_reader();
    ExitStatus record_exit(int wait_status);

    core::UniqueFd m_master;
    core::UniqueFd m_stop_event;
    pid_t m_pid;
    std::optional<ExitStatus> m_exit;
    std::shared_ptr<ByteChannel> m_output;
    std::thread m_reader;
};

}
