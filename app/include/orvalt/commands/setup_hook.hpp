#pragma once

#include <chrono>

#include "orvalt/runtime/app.hpp"

namespace orvalt::commands {

// Run once on the window thread when the window exists and its page is
// loading: starts the re-sending of queued uploads and the search layout's
// one-time step, each as a task nobody awaits.
// Never fails.
void setup_hook(runtime::AppHandle);

// At exit: lets the runs that are still going store what they have received
// so far, waiting at most `limit`. Their agents are not stopped.
void flush_running_sessions(std::chrono::milliseconds limit);

}
