// When a run lets go of what it received: held-back atoms while the agent
// is silent, and the end of a run whose agent left a process behind.

#include <chrono>
#include <csignal>
#include <thread>

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

class RunEndTest : public RunnerTest {
protected:
    ~RunEndTest() override
    {
        // A process left behind on purpose is not ours to keep.
        for (auto const& config_dir : m_configs)
            for (auto const& line : record_lines(config_dir, "background"))
                if (is_alive(line["pid"].get<int>()))
                    ::kill(line["pid"].get<int>(), SIGKILL);
    }

    std::string start(std::filesystem::path const& config_dir)
    {
        m_configs.push_back(config_dir);
        return start_session(Value { { "prompt", "go" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", config_dir.string() } });
    }
    std::vector<std::string> stored_texts(std::string const& id)
    {
        std::vector<std::string> texts;
        for (auto const& atom : storage::load_session(id))
            texts.push_back(atom.content);
        return texts;
    }
    int background_pid(std::filesystem::path const& config_dir) { return record_lines(config_dir, "background").at(0)["pid"].get<int>(); }

    std::vector<std::filesystem::path> m_configs;
};

// Two notes written close together, then silence: the second is held back
// by the interval between flushes, and only the run's timer can send it, as
// the agent writes nothing more until it is stopped.
TEST_F(RunEndTest, HeldBackAtomsGoOutWhileTheAgentIsSilent)
{
    write_scenario({ { { "assistant_text", "first note" } }, { { "sleep_ms", 10 } }, { { "assistant_text", "second note" } }, { { "hang", true } } });
    auto id = start(m_config_dir);
    ASSERT_TRUE(m_events.wait_until([](auto const& events) {
        auto atoms = batched_atoms(events);
        return atoms.size() == 2 && atoms[1]["content"] == "second note";
    }));
    // Nothing more came out meanwhile: the output has not ended.
    EXPECT_TRUE(named(m_events.events(), "session:complete").empty());

    run(kill_session(CommandArgs("kill_session", Value { { "sessionId", id } }), m_sessions));
    ASSERT_TRUE(m_events.wait_for("session:complete"));
    join_runtime();
    EXPECT_EQ(batched_atoms(m_events.events()).size(), 2u);
    EXPECT_EQ(stored_texts(id), (std::vector<std::string> { "first note", "second note" }));
}

// A development server started with "&" keeps the agent's output open for
// as long as it runs. The run ends with the agent all the same, and a normal
// end leaves the server alone; a stop ends it with the agent.
TEST_F(RunEndTest, AProcessTheAgentLeftBehindNeitherHoldsTheRunNorOutlivesAStop)
{
    // Far longer than any wait below: a run that waited for it would fail.
    constexpr int LINGERING_MS = 120000;
    auto first_config = m_home.path() / "first";
    write_scenario({ { { "assistant_text", "server started" } }, { { "background_ms", LINGERING_MS } }, { { "assistant_text", "bye" } } }, first_config);
    auto first = start(first_config);
    ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + first));
    EXPECT_EQ(named(m_events.events(), "session:complete").size(), 1u);
    EXPECT_EQ(stored_texts(first), (std::vector<std::string> { "server started", "bye" }));
    EXPECT_EQ(record_lines(first_config, "exit").size(), 1u);
    EXPECT_TRUE(is_alive(background_pid(first_config)));

    m_events.clear();
    auto second_config = m_home.path() / "second";
    write_scenario({ { { "background_ms", LINGERING_MS } }, { { "assistant_text", "server started" } }, { { "hang", true } } }, second_config);
    auto second = start(second_config);
    // The note comes after the server's start is on record.
    ASSERT_TRUE(m_events.wait_for("atoms:batch"));
    run(kill_session(CommandArgs("kill_session", Value { { "sessionId", second } }), m_sessions));
    EXPECT_TRUE(is_reaped(records(second_config).at(0)["pid"].get<int>()));
    ASSERT_TRUE(m_events.wait_for_debug("[run_orvalt] done: " + second));
    // Its whole group went with it; the first run's server still runs.
    auto stopped = background_pid(second_config);
    EXPECT_TRUE(wait_until_ended(stopped));
    EXPECT_FALSE(is_alive(stopped));
    EXPECT_TRUE(is_alive(background_pid(first_config)));
    // Nothing of ours waits for the server either (its standard error
    // included): the runtime ends.
    join_runtime();
    EXPECT_EQ(active_count(), 0u);
}

}
}
