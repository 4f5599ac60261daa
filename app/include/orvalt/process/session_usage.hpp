#pragma once

// The usage figures of one line of the agent's output: the payload of
// "session:usage" and the figures stored with the session.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalt::process {

struct SessionUsage {
    std::uint64_t cache_read_tokens { 0 };
    std::uint64_t cache_write_tokens { 0 };
    std::uint64_t input_tokens { 0 };
    std::string model;
    std::uint64_t output_tokens { 0 };
    std::optional<double> total_cost_usd;

    // Compact, keys in sorted order; totalCostUsd null when absent.
    std::string to_json() const;

    bool operator==(SessionUsage const&) const = default;
};

// The usage of an "assistant" line (its message's usage and model) or a
// "result" line (its top-level usage and cost); nullopt for any other line,
// a line that is not JSON, and a usage value that is not an object. A count
// that is not a non-negative JSON integer reads as 0.
std::optional<SessionUsage> read_session_usage(std::string_view line);

}
