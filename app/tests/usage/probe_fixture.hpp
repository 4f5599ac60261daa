#pragma once

// A temporary home and the fake agent's terminal mode, for the probe tests:
// the mode is chosen through the environment (the probe passes the agent no
// arguments) and the fake records what it saw and what was typed.

#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "../platform/process_checks.hpp"
#include "orvalt/usage/usage_probe.hpp"
#include "testkit/files.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_home.hpp"

namespace orvalt::test {

using namespace std::chrono_literals;

// The product's waits shortened. The start wait leaves the fake ample time
// to draw its first screen; everything else is as short as stays reliable.
inline usage::ProbeTiming fast_timing()
{
    return {
        .start_wait = 500ms,
        .start_quiet = 40ms,
        .trust_wait = 100ms,
        .trust_quiet = 40ms,
        .bare_return_wait = 50ms,
        .settle_wait = 100ms,
        .settle_quiet = 40ms,
        .capture_limit = 5s,
        .receive_timeout = 50ms,
        .misses_while_empty = 20,
        .misses_after_bytes = 10,
        .complete_wait = 150ms,
        .complete_quiet = 40ms,
        .drain_limit = 400ms,
        .stop_grace = 200ms,
    };
}

class ProbeFixture : public ::testing::Test {
protected:
    ProbeFixture()
    {
        m_environment.unset("CLAUDE_CONFIG_DIR");
        m_environment.unset("FAKE_TUI_SPINNER_MS");
        m_environment.set("FAKE_CLAUDE_RECORD", record_path());
    }

    void set_mode(char const* modes) { m_environment.set("FAKE_TUI_MODE", modes); }

    std::string record_path() const { return (m_home.path() / "record").string(); }

    std::map<std::string, std::string> recorded() const
    {
        std::map<std::string, std::string> values;
        std::ifstream in(record_path());
        for (std::string line; std::getline(in, line);) {
            auto equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    std::string typed() const { return testkit::read_file(record_path() + ".input"); }

    // The fake agent is gone and reaped, with no thread or descriptor of the
    // probe left over.
    void expect_nothing_left(std::size_t threads, std::size_t descriptors) const
    {
        auto values = recorded();
        ASSERT_TRUE(values.count("pid"));
        EXPECT_TRUE(process_gone(std::stoi(values["pid"])));
        EXPECT_TRUE(no_child_left());
        EXPECT_EQ(thread_count(), threads);
        EXPECT_EQ(descriptor_count(), descriptors);
    }

    testkit::TempHome m_home;
    testkit::ScopedEnv m_environment;
};

}
