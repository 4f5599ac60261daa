#pragma once

// What the usage screen says for an agent: the probe run on a located or
// given agent program. Answers the UsageReport as JSON, or throws Error with
// the text to show ("claude binary not found", the launcher's text, the
// system's text for a failed "/usage").

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/core/json_text.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/usage/usage_probe.hpp"

namespace orvalt::usage {

// A given `binary` is used as it is, the empty text included: the launcher's
// failure then is the answer, as for any other unusable path. Without one the
// agent is located as the settings locate it.
struct UsageRequest {
    std::optional<std::string> binary;
    std::optional<std::string> config_dir;
};

// Blocks for seconds (the whole probe) on the calling thread.
json::Value get_claude_usage(UsageRequest request, ProbeTiming const& = {});

// Locates the agent on the caller's executor, then runs the probe on the
// runtime's blocking pool. `runtime` must outlive the task (it is the
// application's own).
boost::asio::awaitable<json::Value> get_claude_usage(runtime::Runtime& runtime, UsageRequest request, ProbeTiming timing = {});

}
