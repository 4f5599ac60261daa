// The fake agent's by-prompt mode, which the real-window flows build on:
// one scenario serves every start of a multi-step session, each start
// playing the transcript its prompt picks.

#include "orvalt/commands/run_commands.hpp"
#include "runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

class FakeAgentTest : public RunnerTest { };

Value says(std::string const& text) { return Value::array({ Value { { "assistant_text", text } } }); }

TEST_F(FakeAgentTest, EachStartPlaysTheTranscriptItsPromptPicks)
{
    write_scenario({ Value { { "by_prompt",
        {
            { "first", says("plan") },
            // One transcript per CONTINUE, the last repeating.
            { "CONTINUE", Value::array({ says("step 1"), says("step 2") }) },
            { "ANSWERS: ", says("answered") },
            { "other", says("something else") },
        } } } });
    auto id = start_session(Value { { "prompt", "Build it" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", m_config_dir.string() } });
    ASSERT_TRUE(m_events.wait_for("session:complete"));

    struct Step {
        std::string message;
        std::string played;
    };
    std::vector<Step> const steps = {
        { "CONTINUE", "step 1" },
        { "ANSWERS: Q1=yes", "answered" },
        { "CONTINUE", "step 2" },
        { "CONTINUE", "step 2" },
        { "APPROVED", "something else" },
        // The key is a prefix only when it ends in ": ".
        { "ANSWERS:Q1", "something else" },
    };
    std::size_t completed = 1;
    for (auto const& step : steps) {
        answer_and_start(send_control(app(), CommandArgs("send_control", Value { { "sessionId", id }, { "message", step.message }, { "binary", fake_agent_path() }, { "configDir", m_config_dir.string() } }), m_sessions));
        ASSERT_TRUE(m_events.wait_for("session:complete", ++completed));
    }
    join_runtime();

    std::vector<std::string> played;
    for (auto const& atom : batched_atoms(m_events.events()))
        played.push_back(atom["content"].get<std::string>());
    std::vector<std::string> expected = { "plan" };
    for (auto const& step : steps)
        expected.push_back(step.played);
    EXPECT_EQ(played, expected);

    // Each start is on record with its time and its pick, and each end by
    // itself with its own line, after its start.
    auto starts = records();
    auto exits = record_lines(m_config_dir, "exit");
    ASSERT_EQ(starts.size(), steps.size() + 1);
    ASSERT_EQ(exits.size(), starts.size());
    EXPECT_EQ(starts[0]["transcript"], "first");
    EXPECT_EQ(starts[2]["transcript"], "ANSWERS: ");
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(exits[i]["pid"], starts[i]["pid"]);
        EXPECT_EQ(exits[i]["code"], 0);
        EXPECT_LE(starts[i]["started_at_ms"].get<std::int64_t>(), exits[i]["exited_at_ms"].get<std::int64_t>());
    }
}

}
}
