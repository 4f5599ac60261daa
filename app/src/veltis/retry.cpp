#include "orvalt/veltis/retry.hpp"

#include <exception>
#include <iostream>
#include <system_error>
#include <vector>

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_text.hpp"
#include <boost/asio/co_spawn.hpp>
#include "orvalt/settings/settings.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/veltis/client.hpp"
#include "orvalt/veltis/pending_queue.hpp"
#include "orvalt/veltis/upload.hpp"
#include "orvalt/core/whole_files.hpp"

namespace orvalt::veltis {

namespace asio = boost::asio;
namespace fs = std::filesystem;

std::optional<std::string> retry_summary(RetryCounts counts)
{
    if (counts.sent == 0 && counts.gave_up == 0)
        return std::nullopt;
    return "[veltis:retry] sent " + std::to_string(counts.sent) + " pending session(s), gave up on "
        + std::to_string(counts.gave_up);
}

namespace {

// The names are taken before any entry is handled: re-queueing replaces a
// file while the pass goes on, and a directory stream may or may not show
// such a file a second time.
std::optional<std::vector<fs::path>> list_folder(fs::path const& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<fs::path> paths;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        paths.push_back(it->path());
    }
    return paths;
}

bool has_json_extension(fs::path const& path)
{
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "json") == 0;
}

// A folder, a FIFO or any other entry that cannot be read as a file is told
// apart from an empty file, and none of them can hold the pass.
std::optional<std::string> read_text(fs::path const& path)
{
    std::string text;
    try {
        text = files::read_whole_file(path);
    } catch (std::system_error const&) {
        return std::nullopt;
    }
    if (!unicode::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

void remove_quietly(fs::path const& path)
{
    // The counters move whether or not the file could be removed.
    std::error_code ec;
    fs::remove(path, ec);
}

// Whole seconds from `from` to `to`, truncated toward zero. The difference
// of the two nanosecond counts may not fit in 64 bits, so seconds and the
// rest are taken apart first.
std::int64_t whole_seconds_between(Instant from, Instant to)
{
    constexpr std::int64_t NANOS = 1'000'000'000;
    auto a = to.time_since_epoch().count();
    auto b = from.time_since_epoch().count();
    std::int64_t seconds = a / NANOS - b / NANOS;
    std::int64_t rest = a % NANOS - b % NANOS; // strictly between -2 s and 2 s
    while (seconds > 0 && rest < 0) {
        --seconds;
        rest += NANOS;
    }
    while (seconds < 0 && rest > 0) {
        ++seconds;
        rest -= NANOS;
    }
    return seconds + rest / NANOS;
}

std::optional<PendingEntry> read_entry(std::string const& text)
{
    try {
        auto entry = PendingEntry::from_json_text(text);
        // The file that a failed send rewrites is named after this id.
        if (!is_canonical_session_id(entry.body.orvalt_session_id))
            return std::nullopt;
        return entry;
    } catch (Error const&) {
        return std::nullopt;
    }
}

}

RetryCounts retry_pending_pass(Clock const& clock)
{
    auto settings = settings::load_settings_or_defaults();
    if (!settings.veltis_enabled)
        return {};
    auto folder = pending_dir();
    if (!folder)
        return {};
    auto paths = list_folder(*folder);
    if (!paths)
        return {};

    auto client = VeltisClient::build(settings.veltis_url, settings.veltis_timeout_secs);
    auto endpoint = endpoint_url(settings.veltis_url, SESSION_PROCESS_PATH);
    Instant const pass_began = clock();
    RetryCounts counts;

    for (auto const& path : *paths) {
        if (!has_json_extension(path))
            continue;
        auto text = read_text(path);
        if (!text)
            continue; // kept as it is; every later pass skips it too
        auto entry = read_entry(*text);
        if (!entry) {
            remove_quietly(path);
            continue;
        }
        if (whole_seconds_between(entry->first_failed_at, pass_began) > PENDING_MAX_AGE_SECS) {
            remove_quietly(path);
            ++counts.gave_up;
            continue;
        }
        if (send_upload(client, endpoint, entry->body)) {
            remove_quietly(path);
            ++counts.sent;
            continue;
        }
        std::uint64_t attempts = std::uint64_t(entry->attempts) + 1;
        if (attempts > PENDING_MAX_ATTEMPTS) {
            remove_quietly(path);
            ++counts.gave_up;
        } else {
            queue_pending_upload(entry->body, static_cast<std::uint32_t>(attempts), entry->first_failed_at);
        }
    }
    return counts;
}

asio::awaitable<void> retry_pending_uploads(runtime::AppHandle app, Clock clock)
{
    auto pass = [clock = std::move(clock)] { return retry_pending_pass(clock); };
    auto counts = co_await app.runtime().run_blocking(std::move(pass));
    if (auto text = retry_summary(counts)) {
        std::string payload;
        json::append_string(payload, *text);
        // The pass belongs to no run: its line names no session.
        app.events().emit("session:debug", std::move(payload), std::nullopt);
    }
}

void start_retry_pending_uploads(runtime::AppHandle app)
{
    // The pass handles every failure of its own; what reaches the handler is
    // a fault of the program, and start-up must not hear of it.
    runtime::spawn_detached(app.runtime().worker(), retry_pending_uploads(app),
        [](std::string const& failure) { std::cerr << "veltis retry task failed: " << failure << '\n'; });
}

}
