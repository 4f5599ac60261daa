#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::inline records {

// A stored project with the number of its sessions. Times are the stored
// texts, passed on byte for byte.
struct Project {
    std::string id;
    std::string title;
    std::string slug;
    std::optional<std::string> description;
    std::optional<std::string> working_dir;
    std::optional<std::string> color;
    std::optional<std::string> tirvex_ref;
    std::string created_at;
    std::string updated_at;
    std::uint64_t session_count { 0 };

    std::string to_json() const; // compact, keys id..sessionCount
    json::Ordered to_json_value() const;

    bool operator==(Project const&) const = default;
};

std::string projects_to_json(std::vector<Project> const&);

}
