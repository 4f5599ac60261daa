// The marker tracker as the runner drives it: one fresh tracker per run, fed
// every flushed atom in order, closed at the end of the output.

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/storage/session_store.hpp"
#include "runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

// The only content of this line is a tool call, so there is no text in it for a marker to be found
// in. Placed between the notes, it shows that a tool call does not disturb the tracking.
constexpr auto TOOL_LINE = R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Bash","input":{"command":"ls"}}]}})";

// Payloads stay as the raw JSON text, so a comparison also covers key order and spacing, as in
// {"result":"did one","step":1}.
std::vector<std::pair<std::string, std::string>> marker_events(std::vector<Event> const& events)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto const& e : events)
        if (e.name.starts_with("orvalt:"))
            out.emplace_back(e.name, e.payload);
    return out;
}

class MarkersTest : public RunnerTest { };

TEST_F(MarkersTest, SectionsSurviveToolCallsAndRepeatsAreSentOncePerRun)
{
    // The fifth step carries two markers in one note and must give two events, a step and a phase.
    // The second "ANALYSIS: same" is the repeat and must give none.
    write_scenario({
        { { "assistant_text", "ANALYSIS: same" } },
        { { "out", TOOL_LINE } },
        { { "assistant_text", "STEP_COMPLETE: 1 did one" } },
        { { "out", TOOL_LINE } },
        { { "assistant_text", "STEP_COMPLETE: 2 did two\nAWAITING_CONFIRMATION now" } },
        { { "assistant_text", "ANALYSIS: same" } },
        { { "assistant_text", "PLAN: 1. a 2. b 3. c" } },
    });
    auto id = start_session(Value { { "prompt", "p" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", m_config_dir.string() } });
    // The plan is the last section, and its event goes out only once the output has ended, so the
    // events are copied after the run's closing debug line.
    ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
    auto events = m_events.events();
    EXPECT_EQ(marker_events(events), (std::vector<std::pair<std::string, std::string>> {
                                         { "orvalt:analysis", R"({"text":"same"})" },
                                         { "orvalt:step_complete", R"({"result":"did one","step":1})" },
                                         { "orvalt:step_complete", R"({"result":"did two","step":2})" },
                                         { "orvalt:phase", R"("awaiting_confirmation")" },
                                         { "orvalt:plan", R"({"steps":["1. a","2. b","3. c"]})" },
                                     }));
    // A section's event goes out before the batch that holds the note which
    // closed it, however the lines fell into batches; the last section only
    // once the output has ended.
    auto index_of = [&](auto&& matches) {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (matches(events[i]))
                return i;
        // No match gives a position past every real index, so an event missing from the left side
        // of EXPECT_LT fails the check.
        return events.size();
    };
    auto batch_with = [&](std::string const& text) {
        return index_of([&](Event const& e) { return e.name == "atoms:batch" && e.payload.find(text) != std::string::npos; });
    };
    auto event_with = [&](std::string const& name, std::string const& text) {
        return index_of([&](Event const& e) { return e.name == name && e.payload.find(text) != std::string::npos; });
    };
    EXPECT_LT(event_with("orvalt:analysis", "same"), batch_with("STEP_COMPLETE: 1"));
    EXPECT_LT(event_with("orvalt:step_complete", "did one"), batch_with("STEP_COMPLETE: 2"));
    // The phase marker stands in the same note as step 2, and its event still precedes the batch
    // with that note.
    EXPECT_LT(event_with("orvalt:phase", "awaiting_confirmation"), batch_with("STEP_COMPLETE: 2"));
    // The order is reversed here: no later note closes the plan, so its own batch is sent first.
    EXPECT_LT(batch_with("PLAN: 1. a"), event_with("orvalt:plan", "1. a"));
    EXPECT_LT(event_with("orvalt:plan", "1. a"), index_of([](Event const& e) { return e.name == "session:complete"; }));

    // A continuation starts with a fresh tracker: the same section is sent
    // again.
    write_scenario({ { { "assistant_text", "ANALYSIS: same" } } });
    // Without this, the first run's "session:complete" would end the wait below at once, and its
    // marker events would be counted again.
    m_events.clear();
    answer_and_start(send_control(app(), CommandArgs("send_control", Value { { "sessionId", id }, { "message", "CONTINUE" }, { "binary", fake_agent_path() }, { "configDir", m_config_dir.string() } }), m_sessions));
    ASSERT_TRUE(m_events.wait_for("session:complete"));
    EXPECT_EQ(marker_events(m_events.events()), (std::vector<std::pair<std::string, std::string>> { { "orvalt:analysis", R"({"text":"same"})" } }));
}

}
}
