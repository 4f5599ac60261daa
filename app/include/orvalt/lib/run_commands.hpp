#pragma once

// The commands that start, continue and stop agent runs. Each takes the
// call's JSON arguments and the managed states it needs, and answers the
// JSON text of its result or throws an Error whose text is the answer
// (argument errors included, read in the order of the command's keys).

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/json_text.hpp"
#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "orvalt/uuid.hpp"

namespace orvalt {

// Answers the session id as a JSON string as soon as the run task has been
// started; the run reports through events only.
boost::asio::awaitable<std::string> run_orvalt(AppHandle, json::Value args,
    std::shared_ptr<process::ActiveSessions>, std::shared_ptr<trust::TrustedDirs>);

// Starts a continuation with the message as prompt; answers null.
boost::asio::awaitable<std::string> send_control(AppHandle, json::Value args, std::shared_ptr<process::ActiveSessions>);

// Stops the session's agent and waits for its exit; answers null, whatever
// happened.
boost::asio::awaitable<std::string> kill_session(json::Value args, std::shared_ptr<process::ActiveSessions>);

// The UUID of a session id text; throws Error "session_id non valido: {}".
Uuid parse_session_id(std::string const& text);

}
