#pragma once

#include "orvalt/runtime/app.hpp"

namespace orvalt::commands {

// Starts, as a task nobody awaits, the one-time step that brings an older
// database's search layout up, on the blocking pool. Its progress goes to
// the page as "search:upgrade" events, {"done": rows, "total": rows}, the
// last with done equal to total. Never fails: a failed step is reported on
// the standard error stream, and the next start tries again.
void start_search_upgrade(runtime::AppHandle);

}
