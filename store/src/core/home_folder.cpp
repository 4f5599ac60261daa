#include "orvalt/core/home_folder.hpp"

#include <cstdlib>

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core {

static std::optional<std::filesystem::path> from_variable(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !unicode::is_valid_utf8(value))
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder()
{
    if (auto home = from_variable("HOME"))
        return home;
    return from_variable("USERPROFILE");
}

}
