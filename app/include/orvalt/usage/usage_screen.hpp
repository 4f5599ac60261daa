#pragma once

// Reading the agent's "/usage" screen: removing the terminal's escape
// sequences and finding the current session, current week and extra usage
// sections with their percentage, reset text and amount spent. Pure
// functions: text in, value out, no failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::usage {

struct UsageSection {
    std::string title; // "Current session", "Current week" or "Extra usage"
    std::optional<std::uint32_t> percent;
    std::optional<std::string> resets; // without the word "Resets"
    std::optional<std::string> spent;  // "Extra usage" only
};

struct UsageReport {
    std::vector<UsageSection> sections; // in the order of the titles above
};

// {"percent": n|null, "resets": text|null, "spent": text|null, "title": text}
json::Value to_json(UsageSection const&);
// {"sections": [...]}
json::Value to_json(UsageReport const&);

// Removes operating-system commands (ESC ] up to BEL, "\" or U+009C),
// control sequences (ESC [ up to the first ASCII letter) and every other ESC,
// in one pass. `text` is valid UTF-8.
std::string strip_ansi(std::string_view text);

// The sections of a stripped screen, 0 to 3, in the order of the titles.
std::vector<UsageSection> parse_usage_screen(std::string_view stripped);

}
