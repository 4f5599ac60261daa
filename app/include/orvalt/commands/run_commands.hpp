#pragma once

// The commands that start, continue and stop agent runs. Each takes the
// call's arguments and the managed states it needs, and answers the
// JSON text of its result or throws an Error whose text is the answer
// (argument errors included, read in the order of the command's keys).

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/core/command_args.hpp"
#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "orvalt/core/uuid.hpp"

namespace orvalt::commands {

// A command's answer and the run it leaves to start once that answer is on
// its way to the page. Every event of the run names the session that the
// answer gives, and the page drops the events of sessions it does not know:
// a run that could emit before the answer is queued (a bad agent path fails
// at once) would end unseen. The run counts as preparing from before the
// answer, so a stop that comes before the start is not lost; a start that
// never comes withdraws it.
struct AnswerThenRun {
    std::string answer;              // JSON text
    std::function<void()> start_run; // once
};

// Answers the session id as a JSON string; the run reports through events
// only.
boost::asio::awaitable<AnswerThenRun> run_orvalt(runtime::AppHandle, CommandArgs args,
    std::shared_ptr<process::ActiveSessions>, std::shared_ptr<trust::TrustedDirs>);

// A continuation with the message as prompt; answers null.
boost::asio::awaitable<AnswerThenRun> send_control(runtime::AppHandle, CommandArgs args, std::shared_ptr<process::ActiveSessions>);

// Stops every agent of the session (and what each started) and waits for
// their exits; a run of the session still being prepared ends without
// starting its agent. Answers null, whatever happened.
boost::asio::awaitable<std::string> kill_session(CommandArgs args, std::shared_ptr<process::ActiveSessions>);

// The UUID of a session id text; throws Error "session_id non valido: {}".
Uuid parse_session_id(std::string const& text);

}
