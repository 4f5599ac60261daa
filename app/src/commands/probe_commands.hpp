#pragma once

// The commands that probe something outside the app: the usage screen of the
// agent and the health of the context service. The usage command's probe
// waits are a parameter here so that tests can shorten them.

#include <boost/asio/awaitable.hpp>

#include "orvalt/core/json_text.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/usage/usage_probe.hpp"

namespace orvalt::commands {

inline constexpr std::string_view GET_CLAUDE_USAGE = "get_claude_usage";

// Reads `binary` and `configDir` (each an optional text) and probes; blocks
// for seconds on the calling thread.
json::Value get_claude_usage(json::Value const& args, usage::ProbeTiming const& = {});

// Reads the arguments on the caller's executor (an argument error is thrown
// before anything starts), then probes on the runtime's blocking pool.
boost::asio::awaitable<json::Value> get_claude_usage(runtime::Runtime& runtime, json::Value args, usage::ProbeTiming timing = {});

}
