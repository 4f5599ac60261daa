// Every event of a run names the run's session, and the page hears a
// command's answer before the first event of the run it starts.

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "orvalt/commands/dispatcher.hpp"
#include "orvalt/commands/run_commands.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "../process/runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

class SessionEventsTest : public RunnerTest {
protected:
    Value run_args(std::filesystem::path const& config_dir, std::string binary = fake_agent_path())
    {
        return { { "prompt", "go" }, { "binary", std::move(binary) }, { "projectId", m_project.id }, { "configDir", config_dir.string() } };
    }
};

// What a run's events say about themselves, so that one run's events can be
// checked against its tag: the texts that only that run's agent wrote.
std::string texts_of(std::vector<Event> const& events)
{
    std::string all;
    for (auto const& e : events) {
        all += e.name == "session:debug" ? e.text() : e.payload;
        all += '\n';
    }
    return all;
}

TEST_F(SessionEventsTest, EveryEventOfARunNamesItsOwnSession)
{
    std::map<std::string, std::string> tag_of; // answered id → tag
    for (std::string tag : { "alpha", "beta" }) {
        auto config_dir = m_home.path() / tag;
        // Both agents overlap: each waits before its last section, so the
        // two runs' events interleave.
        write_scenario({
                           { { "err", tag + " complains" } },
                           { { "assistant_text", "ANALYSIS: " + tag + " reads" } },
                           { { "sleep_ms", 300 } },
                           { { "assistant_text", "REPORT: " + tag + " done\nAWAITING_CLOSE" } },
                       },
            config_dir);
        tag_of[start_session(run_args(config_dir))] = tag;
    }
    ASSERT_TRUE(m_events.wait_until([](auto const& events) {
        int done = 0;
        for (auto const& e : events)
            done += e.name == "session:debug" && e.text().starts_with("[run_orvalt] done: ");
        return done == 2;
    }));
    join_runtime();

    std::map<std::string, std::vector<Event>> by_session;
    for (auto const& e : m_events.events()) {
        ASSERT_TRUE(e.session_id) << e.name << " " << e.payload;
        by_session[*e.session_id].push_back(e);
    }
    ASSERT_EQ(by_session.size(), 2u);
    for (auto const& [id, tag] : tag_of) {
        SCOPED_TRACE(tag);
        auto const& events = by_session[id];
        std::string other = tag == "alpha" ? "beta" : "alpha";
        auto texts = texts_of(events);
        EXPECT_EQ(texts.find(other), std::string::npos) << texts;
        // Each kind of event a run sends, its own marker events and its
        // standard error among them, came under its own id.
        std::set<std::string> names;
        for (auto const& e : events)
            names.insert(e.name);
        EXPECT_EQ(names, (std::set<std::string> { "atoms:batch", "orvalt:analysis", "orvalt:phase", "orvalt:report", "session:complete", "session:debug", "session:usage" }));
        EXPECT_EQ(named(events, "orvalt:analysis").at(0).value(), (Value { { "text", tag + " reads" } }));
        auto debug = debug_texts(events);
        EXPECT_NE(std::find(debug.begin(), debug.end(), "[stderr] " + tag + " complains"), debug.end()) << texts;
        EXPECT_TRUE(debug.front().starts_with("[run_orvalt] args: ")) << debug.front();
        EXPECT_NE(std::find(debug.begin(), debug.end(), "[run_orvalt] done: " + id), debug.end()) << texts;
        for (auto const& atom : batched_atoms(events))
            EXPECT_EQ(atom["sessionId"], id);
    }

    // A continuation names its session as send_control received it, which
    // here is not the canonical form that the payloads use.
    m_events.clear();
    auto id = tag_of.begin()->first;
    std::string upper = id;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    write_scenario({ { { "assistant_text", "CLOSING: bye\nAWAITING_CLOSE" } }, { { "err", "late words" } } }, m_config_dir);
    answer_and_start(send_control(app(), CommandArgs("send_control", Value { { "sessionId", upper }, { "message", "CONTINUE" }, { "binary", fake_agent_path() }, { "configDir", m_config_dir.string() } }), m_sessions));
    ASSERT_TRUE(m_events.wait_for("session:complete"));
    join_runtime();
    auto events = m_events.events();
    EXPECT_FALSE(named(events, "orvalt:closing").empty());
    auto debug = debug_texts(events);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "[stderr] late words"), debug.end());
    for (auto const& e : events)
        EXPECT_EQ(e.session_id, upper) << e.name << " " << e.payload;
    EXPECT_EQ(named(events, "session:complete").at(0).payload, json::quoted(id));
}

// The page drops the events of a session it does not know yet; a run whose
// only event is an early error must therefore never overtake the answer
// that names its session. The answer goes the same way as the events here.
TEST_F(SessionEventsTest, TheAnswerGoesOutBeforeTheFirstEventOfItsRun)
{
    auto existing = Uuid::v4();
    storage::SessionStore::create(storage::NewSession { .session_id = existing, .project_id = m_project.id, .command = "c" });

    struct Case {
        std::string command;
        Value args;
    };
    std::vector<Case> const cases = {
        { "run_orvalt", run_args(m_config_dir, "/no/such/claude") },
        { "run_orvalt", run_args(m_config_dir, "no-such-claude-program") },
        { "send_control", Value { { "sessionId", existing.to_string() }, { "message", "CONTINUE" }, { "binary", "/no/such/claude" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args["binary"].get<std::string>());
        m_events.clear();
        // Over the runtime of this case: each case ends by joining it.
        commands::Dispatcher dispatcher(commands::Services { .app = app(), .sessions = m_sessions, .trusted = m_trusted });
        dispatcher.handle(c.command, c.args, commands::Reply([this](bool ok, std::string text) {
            // A window thread slow to take the answer: a run started before
            // the answer was handed over would report meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_events.emit(ok ? "<answer>" : "<refusal>", std::move(text), std::nullopt);
        }));
        ASSERT_TRUE(m_events.wait_for("session:error"));
        join_runtime();
        auto events = m_events.events();
        std::size_t answer_at = events.size(), error_at = events.size();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].name == "<answer>")
                answer_at = i;
            if (events[i].name == "session:error")
                error_at = i;
        }
        ASSERT_LT(answer_at, events.size());
        EXPECT_LT(answer_at, error_at);
        // The run's events name the session that the answer gave.
        auto answered = c.command == "run_orvalt" ? Value::parse(events[answer_at].payload).get<std::string>() : existing.to_string();
        EXPECT_EQ(events[error_at].session_id, answered);
        EXPECT_TRUE(named(events, "session:complete").empty());
    }
}

}
}
