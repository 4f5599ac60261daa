#include "orvalt/veltis/pending_queue.hpp"

#include <system_error>
#include <variant>

#include "orvalt/core/error.hpp"
#include "orvalt/core/home_folder.hpp"
#include "orvalt/core/uuid.hpp"
#include "orvalt/core/whole_files.hpp"

namespace orvalt::veltis {

std::optional<std::filesystem::path> pending_dir()
{
    if (auto home = core::home_folder(core::HomeOrder::UserProfileFirst))
        return *home / ".orvalt" / "veltis_pending";
    return std::nullopt;
}

bool is_canonical_session_id(std::string_view text)
{
    auto parsed = Uuid::parse(text);
    auto const* id = std::get_if<Uuid>(&parsed);
    return id && id->to_string() == text;
}

void queue_pending_upload(SessionProcessRequest const& request, std::uint32_t attempts, Instant first_failed_at)
{
    auto folder = pending_dir();
    if (!folder || !is_canonical_session_id(request.orvalt_session_id))
        return;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec)
        return;
    PendingEntry entry { request, attempts, first_failed_at };
    try {
        // The temporary name ends in a random suffix, never in ".json", so no
        // pass over the queue ever reads a half-written entry.
        files::replace_file(*folder / (request.orvalt_session_id + ".json"), entry.to_json());
    } catch (std::exception const&) {
        // A queue that cannot be written loses the upload; nobody is told.
    }
}

}
