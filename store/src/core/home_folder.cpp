/*
 * Finds the home folder from two environment variables, tried in the order the caller asks for.
 */
#include "orvalt/core/home_folder.hpp"

#include <cstdlib>

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core {

static std::optional<std::filesystem::path> from_variable(char const* name)
{
    // An empty or non-UTF-8 value counts as unset, so the other variable gets its turn.
    char const* value = std::getenv(name);
    if (!value || *value == '\0' || !unicode::is_valid_utf8(value))
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder(HomeOrder order)
{
    bool const home_first = order == HomeOrder::HomeFirst;
    if (auto home = from_variable(home_first ? "HOME" : "USERPROFILE"))
        return home;
    return from_variable(home_first ? "USERPROFILE" : "HOME");
}

}
