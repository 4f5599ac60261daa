#pragma once

// Runs one agent process from its start to the end of its output, turning
// what it prints into events and stored atoms.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "orvalt/process/run_request.hpp"
#include "orvalt/runtime/app.hpp"

namespace orvalt::process {

// Never fails: everything it has to say goes out as events, each naming the
// run's session. Returns after the agent has exited, or at once after an
// error of the start or a stop that came before it.
boost::asio::awaitable<void> run_agent_process(RunRequest);

// The agent path check; answers the error text, or nullopt when accepted.
std::optional<std::string> validate_binary_path(std::string_view path);

// "session:debug" "[error:{code}] {detail}", then "session:error".
void emit_session_error(runtime::RunEvents const&, std::string_view code, std::string_view message, std::string_view detail);

inline constexpr std::string_view ERR_BINARY_INVALID = "ERR_BINARY_INVALID";
inline constexpr std::string_view ERR_SPAWN_FAILED = "ERR_SPAWN_FAILED";
inline constexpr std::string_view ERR_CLAUDE_RUNTIME = "ERR_CLAUDE_RUNTIME";

}
