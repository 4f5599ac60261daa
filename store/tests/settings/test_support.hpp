#pragma once

// Small helpers shared by the settings tests: whole-file reading and
// writing, an environment variable set for one scope, and the message of an
// error's cause.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <algorithm>
#include <vector>
#include <string>
#include <string_view>

#include "orvalt/core/error.hpp"
#include "testkit/scoped_env.hpp"

namespace settings_test {

inline void write_file(std::filesystem::path const& path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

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

using ScopedVariable = testkit::ScopedEnv;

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
