#pragma once

// The queue of failed uploads on disk: one file per session,
// <home>/.orvalt/veltis_pending/<session id>.json, with the home folder taken
// from USERPROFILE, else HOME (a value that is empty or not UTF-8 counts as unset). No lock guards it;
// each write replaces a whole file, so the last writer's entry stands.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "orvalt/core/time_text.hpp"
#include "orvalt/veltis/upload_records.hpp"

namespace orvalt::veltis {

// nullopt when neither variable holds a folder.
std::optional<std::filesystem::path> pending_dir();

// Only the canonical 36-character lower-case form names a queue file, so no
// text from a queue file can point a write outside the folder.
bool is_canonical_session_id(std::string_view);

// Writes the entry to `<orvaltSessionId>.json` in pending_dir(), creating
// the folders, through a temporary file renamed into place. Never fails:
// without a folder, with an id that is not canonical, or when the write
// fails, the upload is dropped silently.
void queue_pending_upload(SessionProcessRequest const&, std::uint32_t attempts, Instant first_failed_at);

}
