/*
 * Looks a bare command name up in a colon-separated list of directories and returns the first
 * match that is an executable regular file. Entries are tried from left to right; those that are
 * empty, relative or ill-formed UTF-8 are passed over.
 */
#include "orvalt/core/path_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core {

bool is_executable_file(std::filesystem::path const& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_in_path(std::string_view name, std::string_view search_path)
{
    // A slash could lead out of the listed directory, and a NUL would cut short the C string given
    // to stat.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    while (true) {
        auto colon = search_path.find(':');
        auto entry = search_path.substr(0, colon);
        if (!entry.empty() && entry.front() == '/' && entry.find('\0') == std::string_view::npos
            && unicode::is_valid_utf8(entry)) {
            auto candidate = std::filesystem::path(entry) / name;
            if (is_executable_file(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

}
