#pragma once

#include <filesystem>
#include <optional>

namespace orvalt::inline core {

// Which variable names the home folder first; the other one is the fallback.
enum class HomeOrder {
    HomeFirst,        // HOME, else USERPROFILE
    UserProfileFirst, // USERPROFILE, else HOME
};

// Which values of a variable name a home folder; a value that does not
// counts as unset, and the other variable is read.
enum class HomeValues {
    // Any value, even an empty one (then the home folder is the current
    // folder) or one that is not UTF-8: the data folder, the trusted
    // folders and the usage probe take the variable as it stands.
    Any,
    // Not empty: an empty value would put the files under whatever the
    // current folder happens to be (the upload queue).
    NonEmpty,
    // UTF-8 text: the paths made from it end up in JSON text (the export
    // folder and the agent lookup of the settings).
    Utf8Text,
};

// The home folder from the environment. Never throws.
std::optional<std::filesystem::path> home_folder(HomeOrder, HomeValues);

}
