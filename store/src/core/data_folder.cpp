#include "orvalt/core/data_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "orvalt/core/error.hpp"
#include "orvalt/core/home_folder.hpp"
#include "orvalt/core/os_error.hpp"

namespace orvalt::inline core {

static std::once_flag restrict_once;

// Never fails: a folder we cannot restrict is still a usable folder. It must
// not throw either, or std::call_once would let a later call run it again.
static void restrict_folder_acl(std::filesystem::path const& folder) noexcept { ::chmod(folder.c_str(), 0700); }

std::filesystem::path data_folder()
{
    auto home = core::home_folder(core::HomeOrder::HomeFirst);
    if (!home)
        throw Error("HOME directory non trovata");

    auto folder = *home / ".orvalt";
    std::error_code ec;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec)
        throw os_error(ec);
    // Made with mode 0700 from the start, so that no other user can open it
    // in the moment before the restriction below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw os_error(errno);
    if (!std::filesystem::is_directory(folder, ec))
        throw os_error(ENOTDIR);
    std::call_once(restrict_once, [&] { restrict_folder_acl(folder); });
    return folder;
}

std::filesystem::path db_path() { return data_folder() / "orvalt.db"; }

}
