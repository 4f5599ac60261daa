#pragma once

#include <string>
#include <string_view>

namespace orvalt::inline core {

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char);

// Decodes "%hh" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view);

}
