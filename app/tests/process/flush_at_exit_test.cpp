// Storing the atoms of running sessions when the program exits.

#include <map>

#include <sys/wait.h>

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/process/live_runs.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;
using Clock = std::chrono::steady_clock;

// Only keeps a broken flush from hanging the test; no assertion on speed.
constexpr auto GENEROUS = std::chrono::seconds(30);

bool is_running(int pid)
{
    siginfo_t info {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

class FlushAtExitTest : public RunnerTest {
protected:
    std::string start_run(std::filesystem::path const& config_dir)
    {
        Value args = { { "prompt", "go" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", config_dir.string() } };
        return start_session(args);
    }
    // How often each atom id of `session` appears in the "atoms:batch" events.
    std::map<std::string, int> batched_ids(std::string const& session)
    {
        std::map<std::string, int> ids;
        for (auto const& atom : batched_atoms(m_events.events()))
            if (atom["sessionId"].get<std::string>() == session)
                ++ids[atom["id"].get<std::string>()];
        return ids;
    }
    static std::vector<std::string> stored_texts(std::string const& session)
    {
        std::vector<std::string> texts;
        for (auto const& atom : storage::load_session(session))
            texts.push_back(atom.content);
        return texts;
    }
};

// Two agents wrote three texts each and went silent: nothing of theirs has
// reached the database yet (the flush interval and the store's batch of ten
// hold it back), and nothing ever would while they stay silent.
TEST_F(FlushAtExitTest, SilentRunsStoreWhatTheyReceivedAndKeepRunning)
{
    auto first_config = m_home.path() / "first";
    auto second_config = m_home.path() / "second";
    write_scenario({ { { "assistant_text", "one A" } }, { { "assistant_text", "two A" } }, { { "assistant_text", "three A" } }, { { "hang", true } } }, first_config);
    write_scenario({ { { "assistant_text", "one B" } }, { { "assistant_text", "two B" } }, { { "assistant_text", "three B" } }, { { "hang", true } } }, second_config);
    auto first = start_run(first_config);
    auto second = start_run(second_config);
    ASSERT_TRUE(wait_for_line_with("three A"));
    ASSERT_TRUE(wait_for_line_with("three B"));

    EXPECT_TRUE(process::flush_all(Clock::now() + GENEROUS));
    EXPECT_EQ(stored_texts(first), (std::vector<std::string> { "one A", "two A", "three A" }));
    EXPECT_EQ(stored_texts(second), (std::vector<std::string> { "one B", "two B", "three B" }));
    EXPECT_EQ(batched_ids(first).size(), 3u);

    // The agents were not stopped, and their runs go on.
    auto first_pid = records(first_config).at(0)["pid"].get<int>();
    auto second_pid = records(second_config).at(0)["pid"].get<int>();
    EXPECT_TRUE(is_running(first_pid));
    EXPECT_TRUE(is_running(second_pid));
    EXPECT_EQ(active_count(), 2u);
    EXPECT_TRUE(named(m_events.events(), "session:complete").empty());

    // A second request finds nothing new to store.
    EXPECT_TRUE(process::flush_all(Clock::now() + GENEROUS));

    // Stopped as the user stops them: an agent ended from outside would
    // add the error atom of its failure.
    for (auto const& session : { first, second })
        run(kill_session(CommandArgs("kill_session", Value { { "sessionId", session } }), m_sessions));
    ASSERT_TRUE(m_events.wait_for("session:complete", 2));
    join_runtime();
    EXPECT_EQ(active_count(), 0u);
    EXPECT_TRUE(named(m_events.events(), "session:error").empty());

    // Every atom went out and was stored once, through both flushes and the
    // run's own end.
    for (auto const& session : { first, second }) {
        SCOPED_TRACE(session);
        auto ids = batched_ids(session);
        EXPECT_EQ(ids.size(), 3u);
        for (auto const& [id, count] : ids)
            EXPECT_EQ(count, 1) << id;
        auto stored = storage::load_session(session);
        ASSERT_EQ(stored.size(), 3u);
        for (auto const& atom : stored)
            EXPECT_EQ(ids.count(atom.id.to_string()), 1u) << atom.id.to_string();
    }
}

TEST_F(FlushAtExitTest, WithNoRunGoingItReturnsAtOnce)
{
    // A deadline this far off would outlast the test's time limit if the
    // call waited for it.
    EXPECT_TRUE(process::flush_all(Clock::now() + std::chrono::hours(1)));
}

// A run that ended is no longer asked; one that ends while asked still
// completes as usual and stores its atoms once.
TEST_F(FlushAtExitTest, EndedRunsAreNotWaitedFor)
{
    write_scenario({ { { "assistant_text", "done" } }, { { "exit", 0 } } });
    auto id = start_run(m_config_dir);
    ASSERT_TRUE(m_events.wait_for("session:complete"));
    EXPECT_TRUE(process::flush_all(Clock::now() + std::chrono::hours(1)));
    join_runtime();
    EXPECT_EQ(stored_texts(id), (std::vector<std::string> { "done" }));
    EXPECT_EQ(batched_ids(id).size(), 1u);
}

}
}
