#pragma once

// The task between run_orvalt and the process runner: for a new session, the
// context query first, its block handed to the agent in front of the prompt.
// A send_control continuation needs no such step and goes to the runner
// directly. Started as an independent task; it never fails.

#include <boost/asio/awaitable.hpp>

#include "orvalt/process/run_request.hpp"

namespace orvalt::commands {

boost::asio::awaitable<void> run_session_task(process::RunRequest);

}
