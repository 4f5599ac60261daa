#pragma once

// The usage probe: starts the agent interactively in a pseudo-terminal,
// answers its start-up trust question, types "/usage", captures what the
// screen then prints and reads the usage sections from it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "orvalt/usage/usage_screen.hpp"

namespace orvalt::usage {

constexpr unsigned short PROBE_ROWS = 50;
constexpr unsigned short PROBE_COLUMNS = 220;

// Every wait of the probe; the defaults are the product's, tests run them
// shortened. A drain receives until the output has been quiet for its quiet
// time, and ends after `drain_limit` at the latest, so that a screen that
// keeps redrawing cannot hold the probe. With the defaults a probe answers
// within about 46 s in every case (about 25 s when the agent falls quiet).
struct ProbeTiming {
    using Duration = std::chrono::milliseconds;

    Duration start_wait { 1500 };
    Duration start_quiet { 80 };
    Duration trust_wait { 800 };
    Duration trust_quiet { 80 };
    Duration bare_return_wait { 300 };
    Duration settle_wait { 2000 };
    Duration settle_quiet { 100 };
    Duration capture_limit { 20000 };
    Duration receive_timeout { 200 };
    std::uint32_t misses_while_empty = 50;
    std::uint32_t misses_after_bytes = 10;
    Duration complete_wait { 600 };
    Duration complete_quiet { 100 };
    Duration drain_limit { 5000 };
    // How long a program that was not killed gets to end after its terminal
    // is closed, before it is killed.
    Duration stop_grace { 1000 };
};

// Blocks for seconds: run it on the blocking pool. `binary` is used as given
// (a path or a bare name); `config_dir`, when not empty, becomes the agent's
// CLAUDE_CONFIG_DIR. Throws Error with the launcher's text when the terminal
// or the agent cannot be started, and with the system's text when "/usage"
// cannot be typed. The agent is always stopped and reaped before this
// returns or throws.
UsageReport run_usage_probe(std::string binary, std::optional<std::string> config_dir, ProbeTiming const& = {});

}
