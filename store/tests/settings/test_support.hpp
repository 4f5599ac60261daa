#pragma once

// Small helpers shared by the settings tests: a folder's listing and the
// message of an error's cause. Files and the environment come from testkit.

#include <filesystem>
#include <algorithm>
#include <vector>
#include <string>

#include "orvalt/core/error.hpp"
#include "testkit/files.hpp"
#include "testkit/scoped_env.hpp"

namespace testkit {

// The names in a folder, sorted, for "nothing else was left behind" checks.
inline std::string folder_listing(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (auto const& name : names)
        listing += (listing.empty() ? "" : " ") + name;
    return listing;
}

inline std::string cause_message(orvalt::Error const& error)
{
    if (!error.cause())
        return {};
    try {
        std::rethrow_exception(error.cause());
    } catch (std::exception const& cause) {
        return cause.what();
    }
}

}
