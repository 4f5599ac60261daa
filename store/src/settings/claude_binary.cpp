#include "orvalt/settings/claude_binary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "orvalt/core/home_folder.hpp"
#include "orvalt/core/unicode.hpp"

// The agent is looked up in-process instead of through `which` or a shell:
// no child to wait for, no shell to interpret PATH, and no implicit search of
// the current folder, which would let a `claude` dropped into a project run
// instead of the installed one.

namespace orvalt::settings {

static bool is_executable_file(std::filesystem::path const& candidate)
{
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(candidate.c_str(), X_OK) == 0;
}

static std::optional<std::string> search_path()
{
    char const* value = std::getenv("PATH");
    if (!value)
        return std::nullopt;
    std::string_view rest(value);
    while (true) {
        auto colon = rest.find(':');
        auto entry = rest.substr(0, colon);
        // An empty or relative entry means a folder relative to wherever
        // the program happens to run; those are never searched. A path that
        // is not UTF-8 could not be stored as the profile's program text.
        if (!entry.empty() && entry.front() == '/' && unicode::is_valid_utf8(entry)) {
            auto candidate = std::filesystem::path(entry) / "claude";
            if (is_executable_file(candidate))
                return candidate.string();
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

static bool anything_named(std::filesystem::path const& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

std::optional<std::string> find_claude_binary()
{
    if (auto found = search_path())
        return found;

    auto home = home_folder();
    if (!home)
        return std::nullopt;
    auto folder = *home / ".local" / "bin";
    // In the usual install folder anything by that name counts, a folder
    // included, without asking whether it can run; a broken install then
    // shows up when a run starts.
    for (auto const* name : { "claude", "claude.exe" }) {
        if (anything_named(folder / name))
            return (folder / name).string();
    }
    return std::nullopt;
}

}
