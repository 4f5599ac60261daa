#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvalt::inline records {

// A session's usage figures as the agent last reported them: the payload of
// "session:usage", and the figures stored with the session (all but the
// model).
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

}
