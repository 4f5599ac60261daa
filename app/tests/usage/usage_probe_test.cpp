/*
 * Runs the usage probe against a fake agent in a real terminal and checks both sides: the report
 * that comes back, and what the fake recorded about its start and the keys typed to it. The mode
 * must be set before the probe starts, since the fake takes it from the environment. Most tests
 * use shortened waits. Thread and descriptor counts taken before a run are compared afterwards, so
 * that a leak in the probe shows up.
 */
#include "orvalt/usage/usage_probe.hpp"

#include <filesystem>

#include "orvalt/core/error.hpp"
#include "probe_fixture.hpp"

namespace orvalt::usage {
namespace {

using namespace std::chrono_literals;
using test::fast_timing;

// Keys come in sorted order and absent values are written as null, so the comparison is on exact
// text.
constexpr std::string_view PROBED_SECTIONS = "{\"sections\":["
                                             "{\"percent\":3,\"resets\":\"9pm (Europe/Rome)\",\"spent\":null,\"title\":\"Current session\"},"
                                             "{\"percent\":45,\"resets\":\"Oct 1\",\"spent\":null,\"title\":\"Current week\"},"
                                             "{\"percent\":null,\"resets\":\"Nov 1\",\"spent\":\"$12.34 / $50.00 spent\",\"title\":\"Extra usage\"}"
                                             "]}";

// Gives the shared fixture the suite name used by the tests below.
class UsageProbe : public test::ProbeFixture { };

TEST_F(UsageProbe, ReadsTheThreeSectionsAndAnswersTheTrustQuestionOnlyWhenAsked)
{
    struct Case {
        char const* modes;
        std::string_view typed;
    };
    // A trust question is answered with y and Return; without one the probe types a bare Return.
    // Either way /usage follows.
    Case const cases[] = {
        { "trust", "y\r/usage\r" },
        { "", "\r/usage\r" },
        { "trust,joined", "y\r/usage\r" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.modes);
        // Clears the previous case's record, so that stale values cannot satisfy the checks.
        std::filesystem::remove(record_path());
        std::filesystem::remove(record_path() + ".input");
        set_mode(c.modes);
        // Taken per case and before the probe starts, as the baseline for expect_nothing_left.
        auto threads = test::thread_count();
        auto descriptors = test::descriptor_count();

        auto report = run_usage_probe(FAKE_AGENT_TTY, std::nullopt, fast_timing());

        EXPECT_EQ(json::write_compact(to_json(report)), PROBED_SECTIONS);
        EXPECT_EQ(typed(), c.typed);
        auto values = recorded();
        // Just the program's own name: the probe passes no arguments.
        EXPECT_EQ(values["argc"], "1");
        EXPECT_EQ(values["rows"], "50");
        EXPECT_EQ(values["columns"], "220");
        expect_nothing_left(threads, descriptors);
    }
}

TEST_F(UsageProbe, WorksWithTheProductsOwnWaits)
{
    // No timing is passed here, so the default waits apply and this test runs slower than its
    // neighbours.
    set_mode("trust,joined");
    auto report = run_usage_probe(FAKE_AGENT_TTY, std::nullopt);
    EXPECT_EQ(json::write_compact(to_json(report)), PROBED_SECTIONS);
    EXPECT_EQ(typed(), "y\r/usage\r");
    EXPECT_TRUE(test::no_child_left());
}

TEST_F(UsageProbe, StartsInTheClaudeFolderOfTheProbesHomeWithTheConfigFolder)
{
    auto claude_folder = m_home.path() / ".claude";
    std::filesystem::create_directory(claude_folder);
    auto other_home = m_home.path() / "profile";
    std::filesystem::create_directory(other_home);
    // The probe falls back to the test's own working directory when the chosen home has no .claude
    // folder.
    auto here = std::filesystem::current_path().string();
    set_mode("silent");
    auto timing = fast_timing();
    // Only the start conditions matter here, so the capture gives up after one empty receive
    // instead of 20, which at 50 ms each would take about a second per case.
    timing.misses_while_empty = 1;

    struct Case {
        char const* name;
        std::optional<std::string> user_profile;
        std::optional<std::string> config_dir;
        std::string cwd;
        std::string config_seen;
    };
    Case const cases[] = {
        { "HOME's folder and a config folder", std::nullopt, "/profiles/work", claude_folder.string(), "/profiles/work" },
        { "an empty config folder is not passed", std::nullopt, "", claude_folder.string(), "(unset)" },
        // USERPROFILE counts before HOME, even when only HOME has the folder.
        { "USERPROFILE without the folder", other_home.string(), std::nullopt, here, "(unset)" },
        // An empty USERPROFILE counts as unset, so HOME's folder is used.
        { "an empty USERPROFILE", "", std::nullopt, claude_folder.string(), "(unset)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record_path());
        // A case with nullopt runs with the variable unset.
        testkit::ScopedEnv profile("USERPROFILE", c.user_profile);
        auto report = run_usage_probe(FAKE_AGENT_TTY, c.config_dir, timing);
        EXPECT_TRUE(report.sections.empty());
        auto values = recorded();
        EXPECT_EQ(values["cwd"], c.cwd);
        // The fixture removes CLAUDE_CONFIG_DIR from the environment, so a value seen by the fake
        // came from the probe's argument.
        EXPECT_EQ(values["CLAUDE_CONFIG_DIR"], c.config_seen);
    }
}

TEST_F(UsageProbe, AnswersAnEmptyReportWhenNothingUsableComesAfterTheCommand)
{
    struct Case {
        char const* modes;
    };
    // A usage screen drawn while starting up is not the answer; a silent
    // agent ends the capture by the miss count; one that exits ends it at
    // once (the huge receive time-out shows that the close is noticed).
    Case const cases[] = { { "startup_usage,trust,silent" }, { "silent" }, { "exit_after_usage" } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.modes);
        std::filesystem::remove(record_path());
        std::filesystem::remove(record_path() + ".input");
        set_mode(c.modes);
        auto timing = fast_timing();
        if (std::string_view(c.modes) == "exit_after_usage")
            timing.receive_timeout = timing.capture_limit = 10min;
        auto threads = test::thread_count();
        auto descriptors = test::descriptor_count();

        auto report = run_usage_probe(FAKE_AGENT_TTY, std::nullopt, timing);

        EXPECT_EQ(json::write_compact(to_json(report)), "{\"sections\":[]}");
        // Searched for and not compared whole, because the keys before the command differ: y and
        // Return with a trust question, a bare Return otherwise.
        EXPECT_NE(typed().find("/usage\r"), std::string::npos);
        expect_nothing_left(threads, descriptors);
    }
}

TEST_F(UsageProbe, AScreenThatNeverFallsQuietCannotHoldTheProbe)
{
    // A frame every 5 ms means about eight within each 40 ms quiet period, so waiting for quiet
    // never succeeds and the limits have to end each phase.
    m_environment.set("FAKE_TUI_SPINNER_MS", "5");
    // With the screen: the capture completes, and the drain after it ends by
    // its limit. Without: the spinner keeps the capture going to its limit.
    for (auto const* modes : { "spinner,trust", "spinner,silent,ignore_hup" }) {
        SCOPED_TRACE(modes);
        std::filesystem::remove(record_path());
        std::filesystem::remove(record_path() + ".input");
        set_mode(modes);
        auto timing = fast_timing();
        // The silent case runs right up to this limit; one second replaces the shortened timing's
        // five.
        timing.capture_limit = 1s;
        auto threads = test::thread_count();
        auto descriptors = test::descriptor_count();

        auto report = run_usage_probe(FAKE_AGENT_TTY, std::nullopt, timing);

        // The spinner's frames land between the screen's pieces, so only the
        // silent case has a fixed answer.
        if (std::string_view(modes).find("silent") != std::string_view::npos) {
            EXPECT_TRUE(report.sections.empty());
        }
        // The frames may spoil some headings, but there are three known titles, so more sections
        // than that would be wrong.
        EXPECT_LE(report.sections.size(), 3u);
        EXPECT_NE(typed().find("/usage\r"), std::string::npos);
        expect_nothing_left(threads, descriptors);
    }
}

TEST_F(UsageProbe, AnAgentThatEndsAtOnceIsReapedAndAnswered)
{
    set_mode("exit_at_once");
    auto threads = test::thread_count();
    auto descriptors = test::descriptor_count();
    // Linux takes keys for a terminal whose program is gone without
    // complaint, so the probe gets as far as the capture, which ends at once.
    auto report = run_usage_probe(FAKE_AGENT_TTY, std::nullopt, fast_timing());
    EXPECT_TRUE(report.sections.empty());
    // Even an agent that was gone before the first key must be reaped, and its terminal closed.
    expect_nothing_left(threads, descriptors);
}

TEST_F(UsageProbe, AProgramThatCannotStartAnswersTheLaunchersText)
{
    auto here = std::filesystem::current_path().string();
    // An empty program name fails like a missing file, with the same system error in the text.
    for (std::string program : { "/nonexistent/claude", "" }) {
        try {
            run_usage_probe(program, std::nullopt, fast_timing());
            // Reached only if no exception was thrown; without it a successful start would pass
            // unnoticed.
            ADD_FAILURE() << "started " << program;
        } catch (Error const& e) {
            EXPECT_EQ(std::string(e.what()), "exec `" + program + "` in cwd `" + here + "` failed: No such file or directory");
        }
    }
    EXPECT_TRUE(test::no_child_left());
}

}
}
