#pragma once

// The operating system's text for a failed file-system call, as commands
// answer it: the system's message, then " (os error {number})", for example
// "No such file or directory (os error 2)".

#include <string>
#include <system_error>

#include "orvalt/core/error.hpp"

namespace orvalt::inline core {

std::string os_error_text(int error_number);
std::string os_error_text(std::error_code const&);

// An Error carrying os_error_text(error_number); call it right after the
// failed call, before anything else can change errno.
Error os_error(int error_number);
Error os_error(std::error_code const&);

}
