#include "orvalt/platform/pseudo_terminal.hpp"

#include <csignal>
#include <fstream>
#include <set>

#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "orvalt/core/error.hpp"
#include "process_checks.hpp"
#include "testkit/files.hpp"
#include "testkit/temp_home.hpp"

namespace orvalt::platform {
namespace {

using namespace std::chrono_literals;

// Generous: a bound for a test that would otherwise hang, not a speed check.
constexpr auto PATIENCE = 20s;

// Reads until `wanted` shows up in the output or the output ends.
std::string read_until(ByteChannel& output, std::string_view wanted)
{
    std::string seen;
    auto const deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        auto received = output.receive_for(100ms);
        if (received.status == ByteChannel::Status::Closed)
            break;
        seen += received.bytes;
    }
    return seen;
}

std::string read_to_end(ByteChannel& output) { return read_until(output, std::string_view("\0never", 6)); }

PseudoTerminal::Options shell(std::string script, std::vector<std::string> environment = PseudoTerminal::inherited_environment())
{
    return { .program = "/bin/sh", .arguments = { "-c", std::move(script) }, .environment = std::move(environment), .size = { 50, 220 } };
}

std::vector<std::string> without(std::string_view name)
{
    auto environment = PseudoTerminal::inherited_environment();
    std::erase_if(environment, [&](auto const& entry) { return entry.rfind(std::string(name) + "=", 0) == 0; });
    return environment;
}

TEST(PseudoTerminal, KeysTypedReachTheProgramAndItsOutputComesBack)
{
    auto terminal = PseudoTerminal::start({ .program = "cat", .environment = PseudoTerminal::inherited_environment() });
    terminal->write("ping\n");
    // The line discipline echoes the keys, then cat writes the line back.
    auto seen = read_until(*terminal->output(), "ping\r\nping\r\n");
    EXPECT_NE(seen.find("ping\r\nping\r\n"), std::string::npos) << seen;

    terminal->write("\x04"); // end of input for a terminal in its default mode
    read_to_end(*terminal->output());
    EXPECT_EQ(terminal->wait().code, 0);
    terminal.reset();
    EXPECT_TRUE(test::no_child_left());
}

TEST(PseudoTerminal, ProgramSeesItsTerminalFolderAndEnvironment)
{
    testkit::TempHome home;
    struct Case {
        std::vector<std::string> environment;
        std::string expected_term;
    };
    Case const cases[] = {
        { without("TERM"), "xterm-256color" },
        { [] { auto e = without("TERM"); e.push_back("TERM=dumb"); return e; }(), "dumb" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected_term);
        auto options = shell("stty size; tty >/dev/null && echo tty-ok; echo \"term=$TERM\"; pwd; exit 3", c.environment);
        options.working_folder = home.path();
        auto terminal = PseudoTerminal::start(options);
        auto seen = read_to_end(*terminal->output());
        EXPECT_NE(seen.find("50 220\r\n"), std::string::npos) << seen;
        EXPECT_NE(seen.find("tty-ok\r\n"), std::string::npos) << seen;
        EXPECT_NE(seen.find("term=" + c.expected_term + "\r\n"), std::string::npos) << seen;
        EXPECT_NE(seen.find(home.path().string() + "\r\n"), std::string::npos) << seen;
        EXPECT_EQ(terminal->wait().code, 3);
    }
    EXPECT_TRUE(test::no_child_left());
}

TEST(PseudoTerminal, FailedStartIsReportedAtOnceAndLeavesNoProcess)
{
    testkit::TempHome home;
    auto not_a_program = home.path() / "notes.txt";
    testkit::write_file(not_a_program, "just text\n");
    std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
    auto here = std::filesystem::current_path().string();
    auto environment = PseudoTerminal::inherited_environment();
    PseudoTerminal::set_variable(environment, "PATH", home.path().string());

    struct Case {
        std::string program;
        std::optional<std::filesystem::path> folder;
        std::string expected;
    };
    Case const cases[] = {
        { "/nonexistent/claude", std::nullopt, "exec `/nonexistent/claude` in cwd `" + here + "` failed: No such file or directory" },
        { "claude-nowhere", std::nullopt, "exec `claude-nowhere` in cwd `" + here + "` failed: No such file or directory" },
        { "", std::nullopt, "exec `` in cwd `" + here + "` failed: No such file or directory" },
        // Only the child finds these out; the answer still comes before start() returns.
        { not_a_program.string(), std::nullopt, "exec `" + not_a_program.string() + "` in cwd `" + here + "` failed: Exec format error" },
        { "/bin/true", home.path() / "missing", "exec `/bin/true` in cwd `" + (home.path() / "missing").string() + "` failed: No such file or directory" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.program);
        try {
            PseudoTerminal::start({ .program = c.program, .working_folder = c.folder, .environment = environment });
            ADD_FAILURE() << "started";
        } catch (Error const& e) {
            EXPECT_EQ(std::string(e.what()), c.expected);
        }
        EXPECT_TRUE(test::no_child_left());
    }
}

TEST(PseudoTerminal, NulBytesAreRefusedBeforeAnythingStarts)
{
    using namespace std::string_literals;
    PseudoTerminal::Options const cases[] = {
        { .program = "/bin/echo", .arguments = { "a\0b"s } },
        { .program = "/bin/echo", .environment = { "GOOD=1", "BAD=x\0y"s } },
        { .program = "/bin/echo\0x"s },
    };
    for (auto const& options : cases) {
        try {
            PseudoTerminal::start(options);
            ADD_FAILURE() << "started";
        } catch (Error const& e) {
            EXPECT_NE(std::string(e.what()).find("contains a NUL byte"), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(test::no_child_left());
}

TEST(PseudoTerminal, NoDescriptorButTheTerminalIsInherited)
{
    // Two inheritable descriptors at known numbers, as any library of this
    // process might leave them.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::dup2(ends[0], 100), 100);
    ASSERT_EQ(::dup2(ends[1], 101), 101);
    ::close(ends[0]);
    ::close(ends[1]);

    auto terminal = PseudoTerminal::start(shell("for f in /proc/$$/fd/*; do echo \"fd:${f##*/}\"; done"));
    auto seen = read_to_end(*terminal->output());
    terminal->wait();
    ::close(100);
    ::close(101);

    std::set<int> descriptors;
    for (std::size_t at = seen.find("fd:"); at != std::string::npos; at = seen.find("fd:", at + 3))
        descriptors.insert(std::stoi(seen.substr(at + 3)));
    ASSERT_TRUE(descriptors.count(0) && descriptors.count(1) && descriptors.count(2)) << seen;
    // The shell's own directory handle for the listing may show up as 3.
    for (int fd : descriptors)
        EXPECT_LE(fd, 3) << seen;
}

TEST(PseudoTerminal, ProgramStartsWithDefaultSignals)
{
    // What this process ignores or blocks (SIGPIPE above all) is not the
    // program's business.
    auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

    // The program's own status: a shell blocks every signal while it forks
    // and waits, so its status would show the shell's mask, not ours.
    auto terminal = PseudoTerminal::start(shell("exec grep -E '^Sig(Ign|Blk)' /proc/self/status"));
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    std::signal(SIGPIPE, old_pipe);
    auto seen = read_to_end(*terminal->output());
    EXPECT_NE(seen.find("SigBlk:\t0000000000000000"), std::string::npos) << seen;
    // Signals 32 and 33 belong to the C library, which refuses to change
    // them; whether they are ignored depends on whoever started the tests.
    auto at = seen.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos) << seen;
    auto ignored = std::stoull(seen.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & ~0x180000000ull, 0u) << seen;
}

TEST(PseudoTerminal, ClosingStopsAProgramThatIgnoresTheHangUp)
{
    testkit::TempHome home;
    auto environment = PseudoTerminal::inherited_environment();
    PseudoTerminal::set_variable(environment, "FAKE_TUI_MODE", "ignore_hup");
    auto threads = test::thread_count();
    auto descriptors = test::descriptor_count();

    auto terminal = PseudoTerminal::start({ .program = FAKE_AGENT_TTY, .environment = environment });
    auto pid = terminal->pid();
    read_until(*terminal->output(), "shortcuts");
    terminal->close(100ms);

    EXPECT_TRUE(test::process_gone(pid));
    EXPECT_TRUE(test::no_child_left());
    EXPECT_EQ(test::thread_count(), threads);
    EXPECT_EQ(test::descriptor_count(), descriptors);
}

TEST(PseudoTerminal, ADescendantHoldingTheTerminalDoesNotHoldTheOwner)
{
    auto threads = test::thread_count();
    {
        // The shell ends at once; its background child ignores the hang-up
        // and keeps the terminal's program side open, so the output never
        // ends by itself.
        auto terminal = PseudoTerminal::start(shell("trap '' HUP; sleep 2 & echo started"));
        read_until(*terminal->output(), "started");
        EXPECT_EQ(terminal->wait().code, 0);
        EXPECT_EQ(terminal->output()->receive_for(50ms).status, ByteChannel::Status::Timeout);
    }
    EXPECT_EQ(test::thread_count(), threads);
}

}
}
