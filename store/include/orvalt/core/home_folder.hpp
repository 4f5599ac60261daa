#pragma once

#include <filesystem>
#include <optional>

namespace orvalt::inline core {

// Which variable names the home folder first; the other one is the fallback.
enum class HomeOrder {
    HomeFirst,        // HOME, else USERPROFILE
    UserProfileFirst, // USERPROFILE, else HOME
};

// The home folder from the environment. A variable counts only when it is
// set, not empty and valid UTF-8; otherwise the other one is read. An empty
// value would put the files under whatever the current folder happens to be,
// and the paths made from the home end up in JSON text. Neither: nullopt.
// Never throws.
std::optional<std::filesystem::path> home_folder(HomeOrder);

}
