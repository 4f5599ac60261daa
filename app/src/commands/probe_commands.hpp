#pragma once

// The commands that probe something outside the app: the usage screen of the
// agent and the health of the context service. The usage command's probe
// waits are a parameter here so that tests can shorten them.

#include <boost/asio/awaitable.hpp>

#include "orvalt/core/command_args.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/usage/usage_probe.hpp"

namespace orvalt::commands {

// Reads `binary` and `configDir` (each an optional text) and probes; blocks
// for seconds on the calling thread.
json::Value get_claude_usage(CommandArgs const& args, usage::ProbeTiming const& = {});

// Reads the arguments on the caller's executor (an argument error is thrown
// before anything starts), then probes on the runtime's blocking pool.
boost::asio::awaitable<json::Value> get_claude_usage(runtime::Runtime& runtime, CommandArgs args, usage::ProbeTiming timing = {});

}
