#pragma once

// The command `get_claude_usage`: arguments `binary` and `configDir`, each an
// optional text; answers the UsageReport as JSON, or throws Error with the
// text the command answers ("claude binary not found", the launcher's text,
// the system's text for a failed "/usage").

#include <boost/asio/awaitable.hpp>

#include "orvalt/json_text.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/usage/usage_probe.hpp"

namespace orvalt::usage {

constexpr std::string_view GET_CLAUDE_USAGE = "get_claude_usage";

// Blocks for seconds (the whole probe) on the calling thread.
json::Value get_claude_usage(json::Value const& args, ProbeTiming const& = {});

// Reads the arguments and locates the agent on the caller's executor, then
// runs the probe on the runtime's blocking pool. `runtime` must outlive the
// task (it is the application's own).
boost::asio::awaitable<json::Value> get_claude_usage(Runtime& runtime, json::Value args, ProbeTiming timing = {});

}
