#pragma once

// RFC 3339 time texts. Instants are UTC with nanosecond resolution. Written
// texts carry a fraction of the second only when the nanoseconds are not
// zero: 3 digits for whole milliseconds, else 6 for whole microseconds, else 9.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvalt::inline core {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

Instant now();

namespace time_text {

// "2025-03-04T05:06:07.120+00:00": the form stored in the database.
std::string to_db(Instant);
// "2025-03-04T05:06:07.120Z": the form of atoms and context-service records.
std::string to_json(Instant);

struct ParseResult {
    std::optional<Instant> value;
    std::string error; // the reason when value is empty
};
// Accepts "Z", "z" or a signed "+hh:mm" offset and an optional fraction of
// 1..9 digits; the result is converted to UTC. A time that a 64-bit count
// of nanoseconds cannot hold (before 1677-09-21T00:12:43.145224192Z, after
// 2262-04-11T23:47:16.854775807Z, once its offset is applied) is refused.
ParseResult parse(std::string_view text);

}
}
