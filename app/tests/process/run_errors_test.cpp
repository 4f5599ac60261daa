// How a run reports an unusable agent, errors of the agent, and output that
// is broken in the ways an outside program's output can be.

#include <algorithm>
#include <csignal>
#include <fstream>

#include <sys/stat.h>

#include "orvalt/commands/run_commands.hpp"
#include "stderr_reader.hpp"
#include "orvalt/protocol/protocol_texts.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "runner_fixture.hpp"
#include "testkit/files.hpp"
#include "testkit/scoped_env.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

// The tests either call run_to_end for a single scenario, or start and finish separately when they
// need the id or must act while the agent runs.
class RunErrorsTest : public RunnerTest {
protected:
    // The binary is a parameter so that a test can pass an unusable one. The id comes back whether
    // or not the program can be started; a failure shows up only in the events.
    std::string start(std::string binary, std::string prompt = "go")
    {
        Value args = {
            { "prompt", std::move(prompt) },
            { "binary", std::move(binary) },
            { "projectId", m_project.id },
            { "configDir", m_config_dir.string() },
            { "workingDir", m_working_dir.string() },
        };
        return start_session(args);
    }
    std::vector<Event> finish(std::string const& id)
    {
        // EXPECT is used because gtest's ASSERT macros need a function that returns void. Joining
        // the runtime before the events are copied lets in what is reported after the done line,
        // such as the standard error.
        EXPECT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
        join_runtime();
        return m_events.events();
    }
    std::vector<Event> run_to_end(std::vector<Value> const& steps)
    {
        write_scenario(steps);
        return finish(start(fake_agent_path()));
    }
};

TEST_F(RunErrorsTest, AnUnusableProgramEndsTheRunWithAnErrorAndNoCompletion)
{
    auto folder = m_home.path() / "folder";
    std::filesystem::create_directories(folder);
    // The file exists and is a regular file, so it passes the path checks and is refused only when
    // it is to be executed.
    auto not_executable = m_home.path() / "not-executable";
    testkit::write_file(not_executable, "#!/bin/sh\n");
    ::chmod(not_executable.c_str(), 0644);

    struct Case {
        std::string binary;
        std::string prompt;
        // The code and the detail go into the debug line, while "session:error" carries the code
        // and the message.
        std::string code;
        std::string detail;
        std::string message = {}; // else the code's own
    };
    // Linux refuses a single argument this long; the prompt is sent wrapped.
    std::string const long_prompt(std::size_t { 200 } * 1024, 'p');
    // The reported size counts the wrapped prompt, not the 204800 bytes given here, so it is
    // computed with the same wrapping.
    auto long_size = std::to_string(protocol::wrap_new_session_prompt(long_prompt).size());
    // The first four fail on the path alone, the rest when the program is to be started. A missing
    // path with a slash is therefore an invalid binary, but a missing bare name is a failed spawn.
    // The explicit length 12 (6 + 1 + 5) keeps the NUL and what follows it in the string.
    std::vector<Case> cases = {
        { " \t", "go", "ERR_BINARY_INVALID", "binary path is empty" },
        { "/usr/../bin/claude", "go", "ERR_BINARY_INVALID", "binary path contains '..': /usr/../bin/claude" },
        { folder.string(), "go", "ERR_BINARY_INVALID", "binary path is not a file: " + folder.string() },
        { "/no/such/claude", "go", "ERR_BINARY_INVALID", "binary not found: /no/such/claude" },
        { "no-such-claude-program", "go", "ERR_SPAWN_FAILED", "No such file or directory" },
        { not_executable.string(), "go", "ERR_SPAWN_FAILED", "Permission denied" },
        // A NUL cannot reach the agent: the prompt would be cut short.
        { fake_agent_path(), std::string("before\0after", 12), "ERR_SPAWN_FAILED", "argument 10 contains a NUL byte" },
        { fake_agent_path(), long_prompt, "ERR_SPAWN_FAILED", "the prompt has " + long_size + " bytes; one argument holds at most 131071",
            "The prompt is too long to pass to the agent (at most 128 KiB)." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.binary + " " + c.prompt.substr(0, 20));
        // The recorder is not cleared between cases, so each one looks only at what came after
        // this count: the first case leaves four events, and the second starts at index 4.
        auto before = m_events.events().size();
        auto id = start(c.binary, c.prompt);
        ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
        auto all = m_events.events();
        std::vector<Event> events(all.begin() + static_cast<long>(before), all.end());
        // The exact count is what catches a completion or a batch sent besides the error.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[1].name, "session:debug");
        EXPECT_EQ(events[1].text(), "[error:" + c.code + "] " + c.detail);
        EXPECT_EQ(events[2].name, "session:error");
        std::string message = c.code == "ERR_BINARY_INVALID" ? "Binary path is invalid. Check the profile settings." : "Could not start the Claude binary.";
        if (!c.message.empty())
            message = c.message;
        EXPECT_EQ(events[2].value(), (Value { { "code", c.code }, { "message", message } }));
        EXPECT_EQ(events[2].payload.find("\"code\""), 1u); // code before message
        // The session row and the documents folder stay.
        EXPECT_EQ(storage::get_session(id).command, c.prompt);
    }
    EXPECT_TRUE(std::filesystem::is_directory(m_working_dir / ".orvaltdocs"));
    // The fake agent leaves a record when it runs. None here means that it was not started even in
    // the two cases that name it but give a prompt that cannot be passed.
    EXPECT_TRUE(records().empty());
    join_runtime();
    EXPECT_EQ(active_count(), 0u);
}

// The link leads to a working agent, so a wrong lookup would succeed and show itself by a batch
// and a record instead of an error.
TEST_F(RunErrorsTest, ABareNameIsNeverTakenFromTheCurrentFolder)
{
    // A `claude` in our own folder, none in /usr/bin: empty and relative PATH
    // entries must not lead to it.
    auto here = std::filesystem::current_path();
    auto folder = m_home.path() / "current";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(fake_agent_path(), folder / "claude");
    // A real program there would be found through the /usr/bin entry and started, and the test
    // would prove nothing.
    ASSERT_FALSE(std::filesystem::exists("/usr/bin/claude"));
    write_scenario({ { { "assistant_text", "ran from the current folder" } } });
    // An empty PATH entry traditionally means the current folder. The three values put one at the
    // front (twice), name the folder as ".", and leave an empty entry at the end.
    for (std::string search : { "::/usr/bin", ".:/usr/bin", "/usr/bin:" }) {
        SCOPED_TRACE(search);
        testkit::ScopedEnv path("PATH", search);
        // The current folder belongs to the whole process, so it must stay changed until the run
        // has looked for the program.
        std::filesystem::current_path(folder);
        auto before = m_events.events().size();
        auto id = start("claude");
        bool done = m_events.wait_for_debug("[run_orvalt] done: " + id);
        // The folder is restored before the ASSERT, which would otherwise leave the test on
        // failure with the changed folder still in force for later tests.
        std::filesystem::current_path(here);
        ASSERT_TRUE(done);
        auto all = m_events.events();
        std::vector<Event> events(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(named(events, "session:error").size(), 1u);
        EXPECT_EQ(named(events, "session:error")[0].value(),
            (Value { { "code", "ERR_SPAWN_FAILED" }, { "message", "Could not start the Claude binary." } }));
        EXPECT_TRUE(named(events, "atoms:batch").empty());
    }
    EXPECT_TRUE(records().empty());
    join_runtime();
}

TEST_F(RunErrorsTest, AnErrorResultIsReportedBeforeItsBatchAndTheRunGoesOn)
{
    auto events = run_to_end({
        { { "out", R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"API Error: overloaded"})" } },
        { { "sleep_ms", 80 } },
        { { "assistant_text", "after the error" } },
    });
    // Zero stands for "not found", and each check below fails on it: a missing debug line is not
    // above 0, a missing error is not debug_at + 1, and a missing batch is not after the error.
    // With the debug line at 3, the error must be at 4 and the batch at 5 or later.
    std::size_t debug_at = 0, error_at = 0, batch_at = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].name == "session:debug" && events[i].text() == "[error:ERR_CLAUDE_RUNTIME] API Error: overloaded")
            debug_at = i;
        if (events[i].name == "session:error")
            error_at = i;
        if (events[i].name == "atoms:batch" && events[i].payload.find("API Error") != std::string::npos)
            batch_at = i;
    }
    EXPECT_LT(0u, debug_at);
    EXPECT_EQ(error_at, debug_at + 1);
    EXPECT_LT(error_at, batch_at);
    EXPECT_EQ(named(events, "session:error").at(0).value(), (Value { { "code", "ERR_CLAUDE_RUNTIME" }, { "message", "API Error: overloaded" } }));
    auto atoms = batched_atoms(events);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0]["atomType"], "Error");
    EXPECT_EQ(atoms[1]["content"], "after the error");
    // Unlike a program that cannot be started, an agent that reports an error still gets its
    // completion.
    EXPECT_EQ(named(events, "session:complete").size(), 1u);
}

TEST_F(RunErrorsTest, BrokenLinesAreSkippedOrMendedAndReadingGoesOn)
{
    // A single line of more than 10 MiB must come through whole, however many reads it takes.
    std::string const big(std::size_t { 10 } * 1024 * 1024, 'x');
    // Ten steps make ten lines, and the empty one and the one without a line break count too. The
    // first five give no atom: they are not JSON, empty, not an object, of an unknown type (the
    // capital A matters), or have a usage that is not an object. The other five give one atom
    // each.
    auto events = run_to_end({
        { { "out", "not json" } },
        { { "out", "" } },
        { { "out", "[1,2]" } },
        { { "out", R"({"type":"Assistant"})" } },
        { { "out", R"({"type":"result","usage":[1]})" } },
        // An assistant text with a byte that is not UTF-8 in it.
        { { "out_hex", "7b2274797065223a22617373697374616e74222c226d657373616765223a7b22636f6e74656e74223a5b7b2274797065223a2274657874222c2274657874223a2262616420ff2062797465227d5d7d7d" } },
        { { "assistant_text", "still reading" } },
        { { "out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"crs"}]}})" }, { "end", "crcrlf" } },
        { { "big_text", big.size() } },
        { { "out", R"({"type":"assistant","message":{"content":[{"type":"text","text":"no final line break"}]}})" }, { "end", "none" } },
    });
    std::vector<std::string> contents;
    for (auto const& atom : batched_atoms(events))
        contents.push_back(atom["content"].get<std::string>());
    ASSERT_EQ(contents.size(), 5u);
    // The one invalid byte becomes one U+FFFD, and the text on both sides of it is kept.
    EXPECT_EQ(contents[0], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(contents[1], "still reading");
    EXPECT_EQ(contents[2], "crs");
    EXPECT_EQ(contents[3], big);
    EXPECT_EQ(contents[4], "no final line break");

    auto texts = debug_texts(events);
    // The empty line is still reported, with nothing after the prefix. The next check shows that
    // both carriage returns before the line feed are gone from the reported line.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[line] "), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), R"([line] {"type":"assistant","message":{"content":[{"type":"text","text":"crs"}]}})"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "[stdout] 10 lines received"), texts.end());
    // Only the one well-formed assistant line carries usage.
    EXPECT_EQ(named(events, "session:usage").size(), 1u);
    EXPECT_EQ(named(events, "session:complete").size(), 1u);
    // The payload of the completion is the session id, which run_to_end does not hand back.
    auto id = named(events, "session:complete")[0].value().get<std::string>();
    EXPECT_EQ(storage::load_session(id).size(), 5u);
}

TEST_F(RunErrorsTest, AFloodOfStandardErrorDoesNotStallTheOutput)
{
    // A megabyte is far more than a pipe holds by default on Linux. If the standard error were not
    // drained while the output is read, the agent would block in its first step and none of the
    // 2000 lines would come.
    auto events = run_to_end({
        { { "err_flood", 1024 * 1024 } },
        { { "flood", 2000 }, { "tag", "line" }, { "usage", false } },
        { { "err", "  the end  \n" } },
    });
    EXPECT_EQ(batched_atoms(events).size(), 2000u);
    // The standard error may be reported after the completion.
    ASSERT_TRUE(m_events.wait_until([](auto const& all) {
        for (auto const& e : all)
            if (e.name == "session:debug" && e.text().starts_with("[stderr] "))
                return true;
        return false;
    }));
    for (auto const& text : debug_texts(m_events.events())) {
        if (text.starts_with("[stderr] ")) {
            // That is 9 + 1048576 + 9 = 1048594 bytes: nothing of the flood is dropped. The two
            // spaces before "the end" stay because they are inside the text; only the white space
            // at its end is trimmed.
            EXPECT_EQ(text.size(), std::string("[stderr] ").size() + std::size_t { 1024 } * 1024 + std::string("  the end").size());
            EXPECT_TRUE(text.ends_with("eee  the end"));
        }
    }
}

TEST_F(RunErrorsTest, StandardErrorIsDecodedByItsByteOrderMarkAndBlankIsSilent)
{
    struct Case {
        std::string hex;
        // No value means that no "[stderr] " line may appear at all, not even an empty one.
        std::optional<std::string> reported;
    };
    // A surrogate without its partner becomes one U+FFFD, and the character after it is still
    // read. That expected string is written in two pieces because a hex escape takes in every hex
    // digit that follows, and "a" is one.
    std::vector<Case> cases = {
        { "fffe6800e9003f00", "h\xC3\xA9?" }, // UTF-16 little-endian
        { "feff006800e9", "h\xC3\xA9" },      // UTF-16 big-endian
        // clang-format off
        { "fffe00d86100", "\xEF\xBF\xBD" "a" },       // a lone surrogate
        // clang-format on
        { "efbbbf20206f6b0a", "ok" }, // UTF-8 with its mark, trimmed
        { "20090a0d", std::nullopt }, // only white space
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.hex);
        write_scenario({ { { "err_hex", c.hex } } });
        auto id = start(fake_agent_path());
        ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
        // The standard error may be reported after the done line, so the events are read only when
        // the runtime has finished. This matters most for the blank case, where an early look
        // would find nothing and pass.
        join_runtime();
        std::vector<std::string> reported;
        for (auto const& text : debug_texts(m_events.events()))
            if (text.starts_with("[stderr] "))
                reported.push_back(text.substr(9));
        if (c.reported)
            EXPECT_EQ(reported, std::vector<std::string> { *c.reported });
        else
            EXPECT_TRUE(reported.empty());
        // Otherwise the next case would also collect this one's standard error.
        m_events.clear();
    }
}

// A grandchild that inherited the agent's output and writes soon after the
// agent's exit is still read: the pipe is read on for a while after it.
TEST_F(RunErrorsTest, AGrandchildWritingSoonAfterTheExitIsStillRead)
{
    // The agent ends right after its note, while the process it started still holds the output
    // open and writes later. Both texts must arrive, in that order, before the single completion.
    write_scenario({ { { "spawn_holder_ms", 300 } }, { { "assistant_text", "from the agent" } } });
    auto events = finish(start(fake_agent_path()));
    auto atoms = batched_atoms(events);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0]["content"], "from the agent");
    EXPECT_EQ(atoms[1]["content"], "from the grandchild");
    EXPECT_EQ(named(events, "session:complete").size(), 1u);
}

// An agent that fails without an error line of its own says how it ended
// and what it last wrote on standard error, as an error of the run and as an
// Error atom of the session; one that succeeds, or said why already, does not.
TEST_F(RunErrorsTest, AnAgentThatFailsSaysHowItEndedOnScreenAndInTheSession)
{
    // This line already tells why the run failed, so the exit status that follows it must not add
    // a second error.
    auto const api_error = Value { { "out", R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":"API Error: overloaded"})" } };
    struct Case {
        std::string name;
        std::vector<Value> steps;
        std::vector<std::string> errors; // the messages of "session:error", in order
    };
    // The quoted standard error follows the first sentence on a new line, with its final line
    // break trimmed. With nothing to quote, the sentence stands alone. Text on standard error is
    // not a failure by itself: with exit 0 it gives no error.
    std::vector<Case> cases = {
        { "exit 1 with standard error",
            { { { "assistant_text", "checking" } }, { { "err", "Warning: old config\nError: API key invalid (401). Run claude login.\n" } }, { { "exit", 1 } } },
            { "The agent exited with status 1.\nWarning: old config\nError: API key invalid (401). Run claude login." } },
        { "exit 7, nothing on standard error", { { { "assistant_text", "before" } }, { { "exit", 7 } } }, { "The agent exited with status 7." } },
        { "a crash", { { { "assistant_text", "before" } }, { { "err", "fatal: out of cheese" } }, { { "crash", true } } },
            { "The agent was ended by signal 6 (SIGABRT).\nfatal: out of cheese" } },
        { "exit 0 with standard error", { { { "assistant_text", "done" } }, { { "err", "note: slow network" } }, { { "exit", 0 } } }, {} },
        { "exit 1 after an error line", { api_error, { { "err", "boom" } }, { { "exit", 1 } } }, { "API Error: overloaded" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_scenario(c.steps);
        auto id = start(fake_agent_path());
        auto events = finish(id);
        std::vector<std::string> messages;
        for (auto const& e : named(events, "session:error")) {
            EXPECT_EQ(e.value()["code"], "ERR_CLAUDE_RUNTIME");
            messages.push_back(e.value()["message"].get<std::string>());
        }
        EXPECT_EQ(messages, c.errors);
        // The error comes before the run's end, and the session keeps it.
        if (!c.errors.empty()) {
            // A name that is not found gives events.size(), so a missing "session:error" fails the
            // comparison.
            auto at = [&](std::string const& name) {
                return std::find_if(events.begin(), events.end(), [&](Event const& e) { return e.name == name; }) - events.begin();
            };
            EXPECT_LT(at("session:error"), at("session:complete"));
        }
        std::vector<std::string> stored;
        for (auto const& atom : storage::load_session(id))
            if (atom.atom_type == AtomType::Error)
                stored.push_back(atom.content);
        // The stored Error atoms must have the same texts as the events, and for an agent that
        // succeeded there must be none.
        EXPECT_EQ(stored, c.errors);
        EXPECT_EQ(named(events, "session:complete").size(), 1u);
        // The cases share one config folder, so the last record is the one of the agent just run.
        EXPECT_TRUE(is_reaped(records().back()["pid"].get<int>()));
        m_events.clear();
    }
}

// A signal from outside the program is a failure; the program's own stop is
// not (the stop tests show that).
TEST_F(RunErrorsTest, AnAgentEndedByASignalFromOutsideSaysSo)
{
    // The colour codes around "retrying" must not reach the message. The agent hangs so that only
    // the signal below can end it.
    write_scenario({ { { "err", "\x1b[33mretrying\x1b[0m\n" } }, { { "assistant_text", "working" } }, { { "hang", true } } });
    auto id = start(fake_agent_path());
    // The note is written after the standard error, so once it has arrived the agent has written
    // both and the signal cannot cut the quoted text short.
    ASSERT_TRUE(wait_for_line_with("working"));
    ::kill(records().at(0)["pid"].get<int>(), SIGTERM);
    auto events = finish(id);
    auto errors = named(events, "session:error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value()["message"], "The agent was ended by signal 15 (SIGTERM).\nretrying");
}

// However much the agent wrote on standard error, the message quotes its end
// within the bound, as valid text.
TEST_F(RunErrorsTest, AFailingAgentsMessageQuotesOnlyTheEndOfALongStandardError)
{
    // The lines add up to about 40 KB, more than the message may quote. The two-byte letter in
    // each line means that a cut made by byte count can fall inside a character.
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "tr\xC3\xA8s long line " + std::to_string(i) + "\n";
    write_scenario({ { { "err", lines } }, { { "err", "last words" } }, { { "exit", 2 } } });
    auto events = finish(start(fake_agent_path()));
    auto message = named(events, "session:error").at(0).value()["message"].get<std::string>();
    // The quote begins at the start of a line, not in the middle of the one where the bound falls.
    EXPECT_TRUE(message.starts_with("The agent exited with status 2.\ntr\xC3\xA8s long line ")) << message.substr(0, 60);
    EXPECT_TRUE(message.ends_with("1999\nlast words"));
    // The first sentence with its line break takes 32 bytes, so 64 leaves room for it on top of
    // the quoted end.
    EXPECT_LE(message.size(), 64 + process::STDERR_TAIL_BYTES);
    EXPECT_TRUE(unicode::is_valid_utf8(message));
}

}
}
