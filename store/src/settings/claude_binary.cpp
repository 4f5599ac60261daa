#include "orvalt/settings/claude_binary.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "orvalt/core/home_folder.hpp"
#include "orvalt/core/path_search.hpp"
#include "orvalt/core/unicode.hpp"

// The agent is looked up in-process instead of through `which` or a shell:
// no child to wait for, no shell to interpret PATH, and no implicit search of
// the current folder, which would let a `claude` dropped into a project run
// instead of the installed one.

namespace orvalt::settings {

static std::optional<std::string> search_path()
{
    char const* value = std::getenv("PATH");
    if (!value)
        return std::nullopt;
    if (auto found = core::find_in_path("claude", value))
        return found->string();
    return std::nullopt;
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

    auto home = core::home_folder(core::HomeOrder::HomeFirst);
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
