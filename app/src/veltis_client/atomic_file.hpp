#pragma once

#include <filesystem>
#include <string_view>

namespace orvalt::veltis::detail {

// The temporary file's name for `target`: in the same folder, never ending
// in ".json", so that no pass over the queue reads one.
std::filesystem::path temporary_name_for(std::filesystem::path const& target);

// Writes `content` to a temporary file beside `target`, flushes it to the
// disk and renames it over `target`. On failure the temporary file is
// removed, `target` is untouched, and Error names the step that failed.
void write_file_atomically(std::filesystem::path const& target, std::string_view content);

}
