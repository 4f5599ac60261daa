#pragma once

// Reading and writing files as a whole; writes are made so that a reader
// never sees half a file. All throw std::system_error naming the failed call.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvalt::inline core::files {

// The whole content of `path`; a folder or an unreadable file throws.
std::string read_whole_file(std::filesystem::path const& path);

// Writes `text` to a new temporary file beside `path`, flushes it to disk
// and renames it over `path`. On failure `path` is untouched and the
// temporary file is gone.
void replace_file(std::filesystem::path const& path, std::string_view text);

enum class Created {
    Yes,
    AlreadyThere, // something of that name exists; nothing was written
};

// Creates `path` only when nothing of that name exists, writes `text` and
// flushes it to disk. A file this call created but could not fill is
// removed again.
Created create_new_file(std::filesystem::path const& path, std::string_view text);

}
