#include "orvalt/core/home_folder.hpp"

#include <cstdlib>

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core {

static std::optional<std::filesystem::path> from_variable(char const* name, HomeValues values)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    if (values == HomeValues::NonEmpty && *value == '\0')
        return std::nullopt;
    if (values == HomeValues::Utf8Text && !unicode::is_valid_utf8(value))
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_folder(HomeOrder order, HomeValues values)
{
    bool const home_first = order == HomeOrder::HomeFirst;
    if (auto home = from_variable(home_first ? "HOME" : "USERPROFILE", values))
        return home;
    return from_variable(home_first ? "USERPROFILE" : "HOME", values);
}

}
