#pragma once

#include <filesystem>
#include <optional>

namespace orvalt::inline core {

// The home folder from HOME, else USERPROFILE. A value that is not UTF-8
// counts as unset: every path made from it ends up in JSON text.
std::optional<std::filesystem::path> home_folder();

}
