#include "lib/setup_hook.hpp"

#include "orvalt/veltis/retry.hpp"

namespace orvalt::commands {

void setup_hook(AppHandle app)
{
    veltis::start_retry_pending_uploads(app);
}

void flush_running_sessions(std::chrono::milliseconds limit)
{
    // FIXME: flush the runs' buffered atoms once the runner offers it.
    (void)limit;
}

}
