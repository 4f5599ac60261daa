#pragma once

#include <filesystem>
#include <optional>

#include "orvalt/settings/settings.hpp"

namespace orvalt::settings {

// `<home>/Downloads` (home from HOME, else USERPROFILE; a value that is empty
// or not UTF-8 counts as unset), or nothing without a home. Creates nothing.
std::optional<std::filesystem::path> default_export_dir();

// The folder session exports go to: `exportDir` exactly as written when it
// holds more than white space, else default_export_dir(), else `exports` in
// the data folder, which takes its home by the same rule: without a home
// that is the data folder's "HOME directory non trovata". Creates the folder
// (with parents) on every call. Throws the data folder's error or the
// operating system's.
std::filesystem::path export_dir(Settings const&);

}
