#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvalt::inline core {

// What a search uses when the environment has no PATH at all.
inline constexpr std::string_view DEFAULT_SEARCH_PATH = "/usr/local/bin:/usr/bin:/bin";

// A regular file (after links) that this process may execute.
bool is_executable_file(std::filesystem::path const&);

// The first executable regular file `name` in the folders of `search_path`
// (a PATH value: folders separated by ':'), as an absolute path. Searched
// in-process, without a shell. Empty and relative entries are skipped: they
// would mean a folder relative to wherever this process runs, so a program
// dropped into a project could run instead of the installed one. Entries
// that are not UTF-8 are skipped too, since the path found may be stored as
// text. Nothing for an empty name or one holding a '/'. Never throws.
std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view search_path);

}
