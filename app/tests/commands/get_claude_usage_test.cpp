/*
 * Runs the usage command against a fake agent program, both directly and as a coroutine on a
 * runtime. The fixture controls `PATH` and the home folder, where the command looks for an agent
 * when it is given none. The fake's mode has to be set before the command runs, since it decides
 * what the answer holds.
 */
#include "probe_commands.hpp"

#include <filesystem>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "orvalt/core/error.hpp"
#include "../usage/probe_fixture.hpp"

namespace orvalt::commands {
namespace {

using test::fast_timing;

// The command finds the agent itself when no `binary` is given; PATH and the
// home folder are pointed at places the test controls.
class GetClaudeUsage : public test::ProbeFixture {
protected:
    GetClaudeUsage()
    {
        std::filesystem::create_directory(m_home.path() / "empty-bin");
        m_environment.set("PATH", (m_home.path() / "empty-bin").string());
    }

    // The link goes into the fallback folder and not on `PATH`, so finding it shows that the
    // search goes on past `PATH`.
    void install_fake_as_claude()
    {
        auto bin = m_home.path() / ".local" / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::create_symlink(FAKE_AGENT_TTY, bin / "claude");
    }
};

// Turns success and `Error` alike into one string for the tests to compare; an exception of
// another type passes through and fails the test.
std::string answer_text(json::Value const& args)
{
    try {
        return json::write_compact(get_claude_usage(CommandArgs("get_claude_usage", args), fast_timing()));
    } catch (Error const& e) {
        return std::string("error: ") + e.what();
    }
}

TEST_F(GetClaudeUsage, LocatesTheAgentOnlyWhenNoBinaryIsGiven)
{
    EXPECT_EQ(answer_text(json::Value::object()), "error: claude binary not found");
    EXPECT_EQ(answer_text({ { "binary", nullptr }, { "configDir", nullptr } }), "error: claude binary not found");

    install_fake_as_claude();
    set_mode("trust");
    auto answer = answer_text(json::Value::object());
    // `rfind` from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(answer.rfind("{\"sections\":[{\"percent\":3,", 0), 0u) << answer;
    EXPECT_TRUE(test::no_child_left());
}

TEST_F(GetClaudeUsage, BadArgumentsAreRefusedBeforeAnythingStarts)
{
    install_fake_as_claude();
    EXPECT_EQ(answer_text({ { "binary", 7 } }).rfind("error: invalid args `binary` for command `get_claude_usage`: ", 0), 0u);
    EXPECT_EQ(answer_text({ { "configDir", true } }).rfind("error: invalid args `configDir` for command `get_claude_usage`: ", 0), 0u);
    // The fake is in place, so a probe started before the argument checks could have found it; the
    // absent record shows that none ran.
    EXPECT_FALSE(std::filesystem::exists(record_path()));
}

TEST_F(GetClaudeUsage, RunsTheProbeOnTheBlockingPool)
{
    runtime::Runtime runtime({ .worker_threads = 1, .blocking_threads = 1 });
    set_mode("joined");
    auto run = [&](json::Value args) {
        // `use_future` carries an exception out of the coroutine, so the failure below is thrown
        // by `get` and not by `run`.
        return boost::asio::co_spawn(runtime.worker(), get_claude_usage(runtime, CommandArgs("get_claude_usage", std::move(args)), fast_timing()), boost::asio::use_future);
    };
    auto answer = run({ { "binary", FAKE_AGENT_TTY } }).get();
    EXPECT_EQ(answer["sections"].size(), 3u);
    EXPECT_EQ(answer["sections"][2]["spent"], "$12.34 / $50.00 spent");

    auto failed = run({ { "binary", "/nonexistent/claude" } });
    try {
        failed.get();
        ADD_FAILURE() << "answered";
    } catch (Error const& e) {
        EXPECT_NE(std::string(e.what()).find("failed: No such file or directory"), std::string::npos) << e.what();
    }
}

}
}
