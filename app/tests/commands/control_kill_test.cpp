// send_control continuations and stopping runs with kill_session.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "orvalt/commands/run_commands.hpp"
#include "run_task.hpp"
#include "orvalt/process/runner.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "../process/runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

// Adds short ways to start, continue and stop a run of the fake agent. The config folder is a
// parameter because scenarios and records are kept per folder, so two agents of one session can
// follow different scripts and be told apart afterwards.
class ControlKillTest : public RunnerTest {
protected:
    std::string start_run(std::filesystem::path const& config_dir, std::optional<std::string> existing = std::nullopt)
    {
        Value args = { { "prompt", "go" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", config_dir.string() } };
        // Without an earlier session the key is left out altogether, not sent as null.
        if (existing)
            args["existingSessionId"] = *existing;
        return start_session(args);
    }
    void control(std::string const& id, std::string const& message, std::filesystem::path const& config_dir)
    {
        // This returns once the continuation is under way, not when its agent has ended, so tests
        // must wait for an event or a line before they check results.
        answer_and_start(send_control(app(),
            CommandArgs("send_control", Value { { "sessionId", id }, { "message", message }, { "binary", fake_agent_path() }, { "configDir", config_dir.string() } }),
            m_sessions));
    }
    std::string kill(std::string const& id)
    {
        return run(kill_session(CommandArgs("kill_session", Value { { "sessionId", id } }), m_sessions));
    }
};

// Continues a stored session and pins the whole command line: the message follows --resume and the
// id exactly as it was given, with no other prompt text around it. The model passed in the
// arguments is not among the expected ones.
TEST_F(ControlKillTest, ContinuationResumesWithTheMessageAlone)
{
    auto id = Uuid::v4();
    storage::SessionStore::create(storage::NewSession { .session_id = id, .project_id = m_project.id, .command = "first" });
    write_scenario({ { { "assistant_text", "CLOSING: done\nAWAITING_CLOSE" } } });

    auto answer = answer_and_start(send_control(app(),
        CommandArgs("send_control", Value {
                                        { "sessionId", id.to_string() },
                                        { "message", "ANSWERS: Postgres" },
                                        { "binary", fake_agent_path() },
                                        { "configDir", m_config_dir.string() },
                                        { "workingDir", m_working_dir.string() },
                                        { "model", "opus" },
                                    }),
        m_sessions));
    EXPECT_EQ(answer, "null");
    // The command answers before the run is over, so the test waits for the completion and joins
    // the runtime before it reads records and events.
    ASSERT_TRUE(m_events.wait_for("session:complete"));
    join_runtime();

    auto record = records().at(0);
    // clang-format off
    EXPECT_EQ(record["argv"].get<std::vector<std::string>>(), (std::vector<std::string> {
                                                                   fake_agent_path(), "--output-format", "stream-json", "--verbose", "-p",
                                                                   "--dangerously-skip-permissions", "--resume", id.to_string(), "ANSWERS: Postgres",
                                                                   "--add-dir", (m_working_dir / ".orvaltdocs").string() }));
    // clang-format on
    auto events = m_events.events();
    // Lines with this prefix belong to runs begun by start_session, as the next test shows; a
    // continuation must not write them.
    for (auto const& text : debug_texts(events))
        EXPECT_FALSE(text.starts_with("[run_orvalt]")) << text;
    // The agent's text was "CLOSING: done" and a marker line; the event carries only what stands
    // between the two.
    EXPECT_EQ(named(events, "orvalt:closing").at(0).payload, R"({"text":"done"})");
    EXPECT_EQ(storage::load_session(id.to_string()).size(), 1u);
    EXPECT_EQ(active_count(), 0u);

    // "abc" is not a UUID, and the call must throw Error.
    EXPECT_THROW(answer_and_start(send_control(app(), CommandArgs("send_control", Value { { "sessionId", "abc" }, { "message", "m" }, { "binary", "b" } }), m_sessions)), Error);
}

// The agent hangs after its first line, so only the stop can end it. The run must then report one
// completion and no error, like a run that ended by itself.
TEST_F(ControlKillTest, KillStopsAHangingAgentAndTheRunCompletes)
{
    write_scenario({ { { "assistant_text", "working" } }, { { "hang", true } } });
    auto id = start_run(m_config_dir);
    // The line proves that the agent is running. Without this wait the stop could arrive during
    // preparation, which is a different case with its own test below.
    ASSERT_TRUE(wait_for_line_with("working"));

    EXPECT_EQ(kill(id), "null");
    // The stop waited for the agent's exit before it answered.
    auto pid = records().at(0)["pid"].get<int>();
    EXPECT_TRUE(is_reaped(pid));
    ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
    join_runtime();

    auto events = m_events.events();
    EXPECT_EQ(named(events, "session:complete").size(), 1u);
    EXPECT_TRUE(named(events, "session:error").empty());
    ASSERT_EQ(storage::load_session(id).size(), 1u);
    EXPECT_EQ(active_count(), 0u);

    // Stopping again, an unknown id or the upper-case form finds nothing.
    std::string upper = id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // These calls still answer "null", so the answer does not tell a caller whether a run was
    // stopped.
    for (auto const& other : { id, Uuid::v4().to_string(), upper })
        EXPECT_EQ(kill(other), "null");
}

// Run ids are matched as text, so the upper-case form of the same UUID must not reach the run. The
// count of 1 shows the agent was left alone; the second stop uses the exact id and ends the
// hanging agent.
TEST_F(ControlKillTest, KillWithTheUpperCaseIdLeavesTheAgentRunning)
{
    write_scenario({ { { "assistant_text", "working" } }, { { "hang", true } } });
    auto id = start_run(m_config_dir);
    ASSERT_TRUE(wait_for_line_with("working"));
    std::string upper = id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    kill(upper);
    EXPECT_EQ(active_count(), 1u);
    kill(id);
    ASSERT_TRUE(m_events.wait_for("session:complete"));
}

// At no moment do two agents of one session run. The agent that asked its
// questions goes on for a while after its stop line; the start that answers
// waits for it to exit, and the answer still reaches the next agent.
TEST_F(ControlKillTest, ALaterStartOfTheSessionWaitsForItsAgentToExit)
{
    struct Case {
        std::string name;
        std::string prompt_sent;
        bool by_control;
    };
    // Both ways to go on with a session are tried, send_control and a start with
    // existingSessionId. Folders named after the case keep the records of the four agents apart.
    for (auto const& c : { Case { "send_control", "ANSWERS: Q1=Postgres", true }, Case { "run_orvalt", "and now the tests", false } }) {
        SCOPED_TRACE(c.name);
        auto first_config = m_home.path() / (c.name + "-first");
        auto second_config = m_home.path() / (c.name + "-second");
        // The 1.5 seconds after the stop line leave time for the next start to arrive while this
        // agent still runs.
        write_scenario({ { { "assistant_text", "QUESTIONS:\n1. Which database?\nAWAITING_ANSWERS" } }, { { "sleep_ms", 1500 } } }, first_config);
        write_scenario({ { { "assistant_text", "second agent" } } }, second_config);
        auto id = start_run(first_config);
        ASSERT_TRUE(wait_for_line_with("AWAITING_ANSWERS"));
        if (c.by_control)
            control(id, c.prompt_sent, second_config);
        else
            start_session(Value { { "prompt", c.prompt_sent }, { "binary", fake_agent_path() }, { "projectId", m_project.id },
                { "configDir", second_config.string() }, { "existingSessionId", id } });
        // Two completions are awaited, one for each run; a single one could be the first agent's
        // alone.
        ASSERT_TRUE(m_events.wait_for("session:complete", 2));
        ASSERT_TRUE(wait_for_line_with("second agent"));
        join_runtime();

        auto first_exit = record_lines(first_config, "exit").at(0)["exited_at_ms"].get<std::int64_t>();
        auto second = records(second_config).at(0);
        // Both times are the agents' own records. Equal values pass, because an exit and a start
        // may fall in the same millisecond.
        EXPECT_GE(second["started_at_ms"].get<std::int64_t>(), first_exit);
        EXPECT_EQ(second["parsed"]["prompt"], c.prompt_sent);
        auto debug = debug_texts(m_events.events());
        // This line shows that the start really had to wait, so the order of times above is no
        // accident.
        EXPECT_NE(std::find(debug.begin(), debug.end(), "[run] waiting for the session's earlier agent to exit"), debug.end());
        EXPECT_TRUE(named(m_events.events(), "session:error").empty());
        EXPECT_EQ(active_count(), 0u);
        // The next case counts two completions again, and those of this round would satisfy that
        // wait at once.
        m_events.clear();
    }
}

// An earlier agent that does not exit within the bound is stopped as a stop
// does; the start then goes ahead, and the stop is no failure to report.
TEST_F(ControlKillTest, AnEarlierAgentThatOutlivesTheBoundIsStoppedBeforeTheNextStarts)
{
    // The registry is replaced before any run begins, because runs and stops must share the same
    // one. The 300 ms are the bound on waiting for an earlier agent, short enough for a test.
    m_sessions = process::ActiveSessions::create(std::chrono::milliseconds(300));
    auto first_config = m_home.path() / "first";
    auto second_config = m_home.path() / "second";
    write_scenario({ { { "assistant_text", "first agent" } }, { { "hang", true } } }, first_config);
    write_scenario({ { { "assistant_text", "second agent" } } }, second_config);
    auto id = start_run(first_config);
    ASSERT_TRUE(wait_for_line_with("first agent"));
    // The first agent hangs and nobody calls kill here, so the second can start only if the
    // waiting start stops the first by itself.
    control(id, "CONTINUE", second_config);
    ASSERT_TRUE(wait_for_line_with("second agent"));
    ASSERT_TRUE(m_events.wait_for("session:complete", 2));
    join_runtime();

    EXPECT_TRUE(is_reaped(records(first_config).at(0)["pid"].get<int>()));
    EXPECT_TRUE(record_lines(first_config, "exit").empty()); // it did not end by itself
    EXPECT_EQ(records(second_config).at(0)["parsed"]["prompt"], "CONTINUE");
    auto debug = debug_texts(m_events.events());
    // The text contains the bound, so it has to change together with the value given to
    // ActiveSessions::create.
    EXPECT_NE(std::find(debug.begin(), debug.end(), "[run] the session's earlier agent still runs after 300 ms; it is stopped"), debug.end());
    EXPECT_TRUE(named(m_events.events(), "session:error").empty());
    EXPECT_EQ(active_count(), 0u);
}

// A stop while a start waits ends the working agent and drops the start:
// nothing is sent, and each of the two runs ends.
TEST_F(ControlKillTest, AStopDuringTheWaitEndsTheAgentAndDropsTheWaitingStart)
{
    auto first_config = m_home.path() / "first";
    auto second_config = m_home.path() / "second";
    write_scenario({ { { "assistant_text", "first agent" } }, { { "hang", true } } }, first_config);
    write_scenario({ { { "assistant_text", "second agent" } } }, second_config);
    auto id = start_run(first_config);
    ASSERT_TRUE(wait_for_line_with("first agent"));
    control(id, "ANSWERS: Q1=yes", second_config);
    // This places the stop inside the wait. Without it the stop could come before the second start
    // has begun to wait.
    ASSERT_TRUE(m_events.wait_for_debug("[run] waiting for the session's earlier agent to exit"));

    EXPECT_EQ(kill(id), "null");
    EXPECT_TRUE(is_reaped(records(first_config).at(0)["pid"].get<int>()));
    ASSERT_TRUE(m_events.wait_for("session:complete", 2));
    join_runtime();
    // No record in the second folder means that its agent was never launched.
    EXPECT_TRUE(records(second_config).empty());
    // The dropped start reports a completion too, so there are two although only one agent ran.
    EXPECT_EQ(named(m_events.events(), "session:complete").size(), 2u);
    EXPECT_TRUE(named(m_events.events(), "session:error").empty());
    EXPECT_EQ(active_count(), 0u);
}

// A stop that arrives while a run is being prepared keeps its agent from
// starting, and the run ends as a stopped run does; a stop for a session
// with no run changes nothing later.
TEST_F(ControlKillTest, StopDuringPreparationIsRememberedForThatRunOnly)
{
    write_scenario({ { { "assistant_text", "should not run" } } });
    auto id = Uuid::v4();
    storage::SessionStore::create(storage::NewSession { .session_id = id, .project_id = m_project.id, .command = "c" });

    EXPECT_EQ(kill(id.to_string()), "null"); // no run yet: nothing remembered
    // Registering the run by hand holds it in preparation, so the stop on the next line falls
    // between begin_run and the agent's start without any race.
    auto pending = m_sessions->begin_run(id.to_string());
    EXPECT_EQ(kill(id.to_string()), "null");
    // The pending run is moved into the request, so this is the very run the stop was aimed at.
    run(process::run_agent_process(process::RunRequest {
        .app = app(),
        .sessions = m_sessions,
        .pending = std::move(pending),
        .session_id = id,
        .session_text = id.to_string(),
        .binary = fake_agent_path(),
        .args = { "--resume", id.to_string(), "CONTINUE" },
        .config_dir = m_config_dir.string(),
        .resume = true,
        .skip_permissions = true,
    }));
    EXPECT_TRUE(records().empty());
    auto completions = named(m_events.events(), "session:complete");
    // A run stopped before its agent started still reports exactly one completion, with the
    // session id as a JSON string.
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].payload, json::quoted(id.to_string()));
    EXPECT_EQ(completions[0].session_id, id.to_string());

    // The next continuation of the same session runs as usual.
    answer_and_start(send_control(app(), CommandArgs("send_control", Value { { "sessionId", id.to_string() }, { "message", "CONTINUE" }, { "binary", fake_agent_path() }, { "configDir", m_config_dir.string() } }), m_sessions));
    // The events were not cleared, so the completion of the stopped run is the first of the two.
    ASSERT_TRUE(m_events.wait_for("session:complete", 2));
    join_runtime();
    // Of the two runs only the continuation launched an agent.
    EXPECT_EQ(records().size(), 1u);
}

}
}
