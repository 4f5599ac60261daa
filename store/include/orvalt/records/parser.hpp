#pragma once

// Turns one line of the agent's stream-json output into atoms. Pure: no I/O,
// no state, never throws; a line it cannot use yields no atoms.

#include <string_view>
#include <vector>

#include "orvalt/records/atom.hpp"

namespace orvalt::inline records {

struct ParseContext {
    Uuid session_id;
};

std::vector<Atom> parse_line(std::string_view line, ParseContext const&);
std::vector<Atom> parse_assistant_message(json::Value const& event, ParseContext const&);

FileType classify_file(std::string_view path);

}
