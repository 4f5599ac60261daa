#include "orvalt/commands/setup_hook.hpp"

#include "orvalt/process/live_runs.hpp"
#include "orvalt/veltis/retry.hpp"
#include "search_upgrade.hpp"

namespace orvalt::commands {

void setup_hook(runtime::AppHandle app)
{
    veltis::start_retry_pending_uploads(app);
    start_search_upgrade(app);
}

void flush_running_sessions(std::chrono::milliseconds limit)
{
    // Whether every run made it in time is of no use any more: the program
    // leaves right after, whatever the answer.
    process::flush_all(std::chrono::steady_clock::now() + limit);
}

}
