/*
 * Holds one session's summary as a plain value, which the session store's reading calls return and
 * which is written as JSON alone or in a list.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::inline records {

// The session summary record.
struct Session {
    std::string id;
    std::string project_id;
    std::string started_at;
    std::optional<std::string> command;
    std::optional<std::string> title;
    std::optional<std::string> working_dir;
    std::uint64_t atom_count { 0 };
    // A usage update replaces the stored token counts and cost; it never adds to them.
    std::uint64_t input_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t cache_read_tokens { 0 };
    std::uint64_t cache_write_tokens { 0 };
    std::optional<double> total_cost_usd; // written as null when absent or not finite
    std::vector<std::string> attachments;

    std::string to_json() const; // compact, keys id..attachments
    json::Ordered to_json_value() const;

    // Compares member by member, so a record whose cost is NaN is unequal even to itself.
    bool operator==(Session const&) const = default;
};

std::string sessions_to_json(std::vector<Session> const&);

}
