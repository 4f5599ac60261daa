// What a run's store holds, and when: the atoms in the order they were
// parsed, all of them before the run's end is told and before its upload
// reads them, also when the database keeps the store waiting.

#include <atomic>
#include <future>

#include <SQLiteCpp/SQLiteCpp.h>

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/process/runner.hpp"
#include "orvalt/settings/settings.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/storage/session_store.hpp"
#include "runner_fixture.hpp"
#include "testkit/fake_context_service.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

class StoredAtomsTest : public RunnerTest {
protected:
    StoredAtomsTest()
    {
        // How many atoms the store held the moment the run told its end.
        m_events.keep_only([this](std::string const& name, std::string const& payload) {
            if (name == "session:complete")
                m_stored_at_complete = static_cast<int>(stored_texts(Value::parse(payload).get<std::string>()).size());
            return true;
        });
    }

    // The session's atom texts in the order they were written.
    static std::vector<std::string> stored_texts(std::string const& id)
    {
        auto connection = storage::open_connection();
        SQLite::Statement query(connection.database(), "SELECT content FROM atoms WHERE session_id = ?1 ORDER BY rowid");
        query.bind(1, id);
        std::vector<std::string> texts;
        while (query.executeStep())
            texts.push_back(query.getColumn(0).getString());
        return texts;
    }
    static std::vector<std::string> flood_texts(std::string const& tag, int lines)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < lines; ++i)
            texts.push_back(tag + " " + std::to_string(i));
        return texts;
    }
    std::vector<std::string> batched_texts()
    {
        std::vector<std::string> texts;
        for (auto const& atom : batched_atoms(m_events.events()))
            texts.push_back(atom["content"].get<std::string>());
        return texts;
    }

    std::atomic<int> m_stored_at_complete { -1 };
};

// Another connection holds the database's write lock while the agent writes:
// the page gets every batch all the same, the run's end waits for the store,
// and once the lock is gone the store holds every atom once, in parse order.
TEST_F(StoredAtomsTest, ALockedDatabaseHoldsBackNeitherThePageNorAnyAtom)
{
    // Few enough to fit the batches that may wait for the store.
    constexpr int LINES = 100;
    // The session's row, as a resumed run finds it.
    auto session_id = Uuid::v4();
    auto id = session_id.to_string();
    storage::SessionStore::create(storage::NewSession { .session_id = session_id, .project_id = m_project.id, .command = "first" });
    write_scenario({ { { "flood", LINES }, { "tag", "locked" } } });

    auto lock = storage::open_connection();
    lock.database().exec("BEGIN IMMEDIATE");
    process::RunRequest request {
        .app = app(),
        .sessions = m_sessions,
        .session_id = session_id,
        .binary = fake_agent_path(),
        .args = { "--resume", id, "go on" },
        .config_dir = m_config_dir.string(),
        .resume = true,
    };
    auto ended = boost::asio::co_spawn(m_runtime->worker(), process::run_agent_process(std::move(request)), boost::asio::use_future);

    // Every atom reaches the page while the store cannot write one; the
    // run has not ended, since its store has not written them.
    ASSERT_TRUE(m_events.wait_until([](auto const& events) { return batched_atoms(events).size() == LINES; }));
    EXPECT_EQ(batched_texts(), flood_texts("locked", LINES));
    EXPECT_TRUE(stored_texts(id).empty());
    EXPECT_TRUE(named(m_events.events(), "session:complete").empty());

    lock.database().exec("ROLLBACK");
    ended.get();
    EXPECT_EQ(m_stored_at_complete.load(), LINES);
    EXPECT_EQ(stored_texts(id), flood_texts("locked", LINES));
    EXPECT_EQ(named(m_events.events(), "session:complete").size(), 1u);
    // The usage figures waited with the atoms, and were stored too.
    EXPECT_EQ(storage::get_session(id).cache_write_tokens, 4u);
}

// Enough atoms for many batches and many of the store's transactions: the
// last ones are written before the end is told and before the upload reads
// the session.
TEST_F(StoredAtomsTest, TheEndAndTheUploadComeAfterTheLastAtomIsStored)
{
    constexpr int LINES = 2000;
    auto service = testkit::FakeContextService::start();
    auto settings = settings::Settings::defaults();
    settings.veltis_enabled = true;
    settings.veltis_url = service->base_url();
    settings.veltis_timeout_secs = 10;
    settings::save_settings(settings);
    // The service keeps the plans of an upload: every atom here is one.
    write_scenario({ { { "flood", LINES }, { "tag", "PLAN: step" } } });

    auto id = start_session(Value { { "prompt", "go" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", m_config_dir.string() } });
    ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + id));
    join_runtime(); // the upload is a task of its own

    EXPECT_EQ(m_stored_at_complete.load(), LINES);
    EXPECT_EQ(stored_texts(id), flood_texts("PLAN: step", LINES));
    auto uploads = service->requests_to("/session/process");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(Value::parse(uploads[0].body)["atoms"].size(), static_cast<std::size_t>(LINES));
}

}
}
