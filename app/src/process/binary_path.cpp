#include <sys/stat.h>

#include "orvalt/process/runner.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::process {

static bool has_parent_component(std::string_view path)
{
    while (!path.empty()) {
        auto slash = path.find('/');
        if (path.substr(0, slash) == "..")
            return true;
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

std::optional<std::string> validate_binary_path(std::string_view path)
{
    std::string const shown(path);
    if (unicode::trim(path).empty())
        return "binary path is empty";
    // A path without a leading "/" is left to the start, which looks a bare
    // name up in PATH.
    if (!path.starts_with('/'))
        return std::nullopt;
    if (has_parent_component(path))
        return "binary path contains '..': " + shown;
    struct stat info { };
    // A NUL inside the text can name no file; the C call would see only the
    // part before it.
    if (shown.find('\0') != std::string::npos || ::stat(shown.c_str(), &info) != 0)
        return "binary not found: " + shown;
    if (!S_ISREG(info.st_mode))
        return "binary path is not a file: " + shown;
    return std::nullopt;
}

}
