// A run with the context service on: the context query of a new session and
// the upload at the end of every run that has a target.

#include <algorithm>
#include <chrono>
#include <thread>

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/protocol/protocol_texts.hpp"
#include "orvalt/settings/settings.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "../process/runner_fixture.hpp"
#include "testkit/fake_context_service.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

constexpr auto ONE_HOT_FILE = R"({"decisions":[],"patterns":[],"hotFiles":["src/main.cpp"],"openQuestions":[]})";
constexpr auto EMPTY_LISTS = R"({"decisions":[],"patterns":[],"hotFiles":[],"openQuestions":[]})";

class VeltisRunTest : public RunnerTest {
protected:
    VeltisRunTest()
        : m_service(testkit::FakeContextService::start())
    {
        auto settings = settings::Settings::defaults();
        settings.veltis_enabled = true;
        // Slashes at the end of the address change nothing.
        settings.veltis_url = m_service->base_url() + "//";
        settings.veltis_timeout_secs = 10;
        settings::save_settings(settings);
        write_scenario({ { { "assistant_text", "done" } } });
    }

    std::string start(Value args)
    {
        args["binary"] = fake_agent_path();
        args["configDir"] = m_config_dir.string();
        return start_session(std::move(args));
    }
    void finish(std::string const& id)
    {
        ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
        join_runtime(); // the upload is a task of its own
    }
    std::vector<Value> uploads() const
    {
        std::vector<Value> bodies;
        for (auto const& request : m_service->requests_to("/session/process"))
            bodies.push_back(Value::parse(request.body));
        return bodies;
    }

    std::unique_ptr<testkit::FakeContextService> m_service;
};

TEST_F(VeltisRunTest, ANewSessionGetsItsContextBlockRightBeforeThePromptAndIsUploaded)
{
    m_service->script("/context/query", testkit::ScriptedAnswer::with_status(200, ONE_HOT_FILE));
    write_scenario({ { { "assistant_text", "PLAN: 1. build" } }, { { "assistant_text", "chatter" } } });
    auto id = start({ { "prompt", "Build it" }, { "projectId", m_project.id } });
    finish(id);

    auto queries = m_service->requests_to("/context/query");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(Value::parse(queries[0].body), (Value { { "projectSlug", m_project.slug }, { "sessionId", id }, { "intentText", "Build it" } }));
    auto argv = records().at(0)["argv"].get<std::vector<std::string>>();
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[argv.size() - 3], "--append-system-prompt");
    EXPECT_NE(argv[argv.size() - 2].find("src/main.cpp"), std::string::npos);
    EXPECT_EQ(argv.back(), protocol::wrap_new_session_prompt("Build it"));

    auto bodies = uploads();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["projectSlug"], m_project.slug);
    EXPECT_EQ(bodies[0]["orvaltSessionId"], id);
    // The service takes the plan note and not the chatter.
    EXPECT_EQ(bodies[0]["atoms"].size(), 1u);
}

TEST_F(VeltisRunTest, EmptyMemoryAddsNothingAndAResumedRunAsksNothing)
{
    m_service->script("/context/query", testkit::ScriptedAnswer::with_status(200, EMPTY_LISTS));
    auto id = start({ { "prompt", "first" }, { "projectId", m_project.id } });
    finish(id);
    EXPECT_EQ(records().at(0)["parsed"]["append"].size(), 1u); // the protocol prompt only

    // A resumed run with a project the store does not know: no query, and
    // the project id itself as the slug of its upload.
    auto resumed = start({ { "prompt", "again" }, { "projectId", "no-such-project" }, { "existingSessionId", id } });
    finish(resumed);
    EXPECT_EQ(m_service->requests_to("/context/query").size(), 1u);
    auto bodies = uploads();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["projectSlug"], "no-such-project");
}

// A context block longer than one argument may be would make every new
// session of the project fail to start: it is left out instead.
TEST_F(VeltisRunTest, AContextBlockTooLongForTheCommandLineIsLeftOut)
{
    std::string const huge_file(std::size_t { 300 } * 1024, 'f');
    m_service->script("/context/query", testkit::ScriptedAnswer::with_status(200, Value { { "decisions", Value::array() }, { "patterns", Value::array() }, { "hotFiles", { huge_file } }, { "openQuestions", Value::array() } }.dump()));
    auto id = start({ { "prompt", "Build it" }, { "projectId", m_project.id } });
    finish(id);

    auto record = records().at(0);
    EXPECT_TRUE(record["args_ok"].get<bool>());
    EXPECT_EQ(record["parsed"]["append"].size(), 1u); // the protocol prompt only
    auto debug = debug_texts(m_events.events());
    EXPECT_EQ(std::count_if(debug.begin(), debug.end(), [](auto const& text) { return text.starts_with("[veltis] context block left out: "); }), 1);
    EXPECT_TRUE(named(m_events.events(), "session:error").empty());
    EXPECT_EQ(named(m_events.events(), "session:complete").size(), 1u);
}

// A stop while the context query is still out ends the run at once, with
// the end of a stopped run; the service is not waited for, nor the agent
// started.
TEST_F(VeltisRunTest, AStopDuringTheContextQueryEndsTheRunWithoutItsAgent)
{
    auto settings = settings::load_settings();
    // Far longer than the waits below: a run that waited it out would fail.
    settings.veltis_timeout_secs = 600;
    settings::save_settings(settings);
    m_service->script("/context/query", testkit::ScriptedAnswer::of_kind(testkit::ScriptedAnswer::Kind::Hang));
    auto id = start({ { "prompt", "Build it" }, { "projectId", m_project.id }, { "title", "stopped" } });
    ASSERT_TRUE(m_service->wait_for_requests_to("/context/query"));
    ASSERT_EQ(m_service->requests_to("/context/query").size(), 1u);

    EXPECT_EQ(run(kill_session(CommandArgs("kill_session", Value { { "sessionId", id } }), m_sessions)), "null");
    ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
    // The query in flight was given up too: nothing is left running.
    join_runtime();

    auto events = m_events.events();
    auto completions = named(events, "session:complete");
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].payload, json::quoted(id));
    EXPECT_EQ(completions[0].session_id, id);
    EXPECT_TRUE(named(events, "session:error").empty());
    EXPECT_TRUE(records().empty());
    // The session was started, so it is kept, and what the page stores for
    // it has its row.
    EXPECT_EQ(storage::get_session(id).title, "stopped");
    EXPECT_TRUE(uploads().empty());
}

TEST_F(VeltisRunTest, AContinuationIsUploadedOnlyWhenItsSessionAndProjectAreFound)
{
    auto kept = Uuid::v4();
    storage::SessionStore::create(storage::NewSession { .session_id = kept, .project_id = m_project.id, .command = "c" });
    auto gone_project = storage::create_project(storage::ProjectFields { .title = "Gone" });
    auto orphan = Uuid::v4();
    storage::SessionStore::create(storage::NewSession { .session_id = orphan, .project_id = gone_project.id, .command = "c" });
    storage::delete_project(gone_project.id);

    for (auto const& id : { kept, orphan }) {
        answer_and_start(send_control(app(), CommandArgs("send_control", Value { { "sessionId", id.to_string() }, { "message", "CONTINUE" }, { "binary", fake_agent_path() }, { "configDir", m_config_dir.string() } }), m_sessions));
        ASSERT_TRUE(m_events.wait_for("session:complete"));
        join_runtime();
        m_events.clear();
    }
    EXPECT_EQ(records().size(), 2u);
    EXPECT_TRUE(m_service->requests_to("/context/query").empty());
    auto bodies = uploads();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["orvaltSessionId"], kept.to_string());
    EXPECT_EQ(bodies[0]["projectSlug"], m_project.slug);
}

}
}
