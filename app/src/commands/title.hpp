#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalt::commands {

// A session title as stored: characters below U+0020 other than TAB
// removed, white space trimmed at both ends, and a result longer than 200
// bytes cut to its first 200 characters (not trimmed again).
std::string clean_title(std::string_view);

// The debug text of one agent argument: "[arg{index}] {argument}", an
// argument over 120 bytes cut to at most 80 bytes on a character boundary
// and followed by "…".
std::string format_arg_log(std::size_t index, std::string_view argument);

}
