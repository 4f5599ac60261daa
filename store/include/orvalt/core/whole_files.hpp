#pragma once

// Reading and writing files as a whole; writes are made so that a reader
// never sees half a file. All throw std::system_error naming the failed call.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "orvalt/core/atomic_file.hpp"
#include "orvalt/core/unique_fd.hpp"

namespace orvalt::inline core::files {

// No state file of ours comes near this; a larger one is not read at all.
inline constexpr std::size_t STATE_FILE_LIMIT = std::size_t { 16 } * 1024 * 1024;

// The whole content of the regular file `path` (links followed). Opening
// never blocks, not even on a FIFO. A folder throws EISDIR, anything else
// that is no regular file (a device, a FIFO, a socket) EINVAL, and a file of
// more than `limit` bytes EFBIG, before any of it is read.
std::string read_whole_file(std::filesystem::path const& path, std::size_t limit = STATE_FILE_LIMIT);
// The same for a file the caller has opened for reading, its way (relative
// to a folder, say, or refusing a link); `path` only names it in failures.
// A descriptor opened with O_NONBLOCK is read as any other: only a regular
// file gets that far.
std::string read_whole_file(UniqueFd const& file, std::filesystem::path const& path, std::size_t limit = STATE_FILE_LIMIT);

// Writes `text` whole to `path` through a core::AtomicFile: a temporary file
// beside it, flushed to disk and renamed over it. On failure `path` is
// untouched and the temporary file is gone.
void replace_file(std::filesystem::path const& path, std::string_view text,
    core::FileAccess access = core::FileAccess::Private);

enum class Created {
    Yes,
    AlreadyThere, // something of that name exists; nothing was written
};

// Creates `path` only when nothing of that name exists, writes `text` and
// flushes it to disk. A file this call created but could not fill is
// removed again.
Created create_new_file(std::filesystem::path const& path, std::string_view text);

}
