#pragma once

// The usage figures of one line of the agent's output.

#include <optional>
#include <string_view>

#include "orvalt/records/session_usage.hpp"

namespace orvalt::process {

// The usage of an "assistant" line (its message's usage and model) or a
// "result" line (its top-level usage and cost); nullopt for any other line,
// a line that is not JSON, and a usage value that is not an object. A count
// that is not a non-negative JSON integer reads as 0.
std::optional<SessionUsage> read_session_usage(std::string_view line);

}
