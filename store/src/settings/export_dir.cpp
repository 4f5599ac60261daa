#include "orvalt/settings/export_dir.hpp"

#include <system_error>

#include "orvalt/core/home_folder.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/core/os_error.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::settings {

std::optional<std::filesystem::path> default_export_dir()
{
    if (auto home = core::home_folder(core::HomeOrder::HomeFirst))
        return *home / "Downloads";
    return std::nullopt;
}

std::filesystem::path export_dir(Settings const& settings)
{
    std::filesystem::path folder;
    // The user's choice is used exactly as typed: trimming it would pick a
    // different folder from the one the picker returned.
    if (settings.export_dir && !unicode::is_blank(*settings.export_dir))
        folder = *settings.export_dir;
    else if (auto downloads = default_export_dir())
        folder = *downloads;
    else
        folder = data_folder() / "exports";

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw os_error(error);
    return folder;
}

}
