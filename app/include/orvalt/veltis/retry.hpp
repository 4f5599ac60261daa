#pragma once

// Re-sending the queued uploads, once at each start of the program. An
// upload is sent at most five times: once after its run, then once in each
// of at most four later passes; one whose first failure lies 15 days or more
// before the pass is given up without a send.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/runtime/app.hpp"
#include "orvalt/core/time_text.hpp"

namespace orvalt::veltis {

inline constexpr std::int64_t PENDING_MAX_AGE_SECS = 1'295'999;
inline constexpr std::uint64_t PENDING_MAX_ATTEMPTS = 4;

struct RetryCounts {
    std::uint64_t sent { 0 };
    std::uint64_t gave_up { 0 };

    bool operator==(RetryCounts const&) const = default;
};

// "[veltis:retry] sent {} pending session(s), gave up on {}", or nullopt
// when both counts are zero.
std::optional<std::string> retry_summary(RetryCounts);

using Clock = std::function<Instant()>;

// One pass over the queue with the settings from the settings file (the
// defaults when it cannot be read): nothing when the service is off or there
// is no queue folder. `clock` is read once, after the listing. Blocks; emits
// nothing.
RetryCounts retry_pending_pass(Clock const& clock = now);

// The start-up task: the pass on the blocking pool, then the summary as
// "session:debug" when something was sent or given up. Never fails.
boost::asio::awaitable<void> retry_pending_uploads(runtime::AppHandle, Clock clock = now);

// Starts retry_pending_uploads on the worker pool; nobody awaits it.
void start_retry_pending_uploads(runtime::AppHandle);

}
