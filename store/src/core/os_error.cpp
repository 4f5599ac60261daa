#include "orvalt/core/os_error.hpp"

namespace orvalt::inline core {

std::string os_error_text(int error_number)
{
    // The category's message is strerror's text, made thread-safely, and
    // without the function name and paths that filesystem_error::what() adds.
    return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(std::error_code const& error)
{
    return os_error_text(error.value());
}

Error os_error(int error_number)
{
    return Error(os_error_text(error_number));
}

Error os_error(std::error_code const& error)
{
    return Error(os_error_text(error));
}

}
