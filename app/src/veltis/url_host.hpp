#pragma once

// The host parser of the WHATWG URL Standard, used by the URL parser.

#include <optional>
#include <string>
#include <string_view>

#include "url.hpp"

namespace orvalt::veltis::detail {

struct ParsedHost {
    ParsedUrl::HostKind kind { ParsedUrl::HostKind::None };
    std::string text;
};

// `input` is the raw text between the authority's "@" (if any) and the port
// or path; nullopt where the standard's host parser fails.
std::optional<ParsedHost> parse_host(std::string_view input, bool is_special);

}
