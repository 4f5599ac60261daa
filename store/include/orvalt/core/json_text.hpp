#pragma once

// JSON text as this program writes and reads it.
//
// Writing: strings escape only '"', '\\' and U+0000..U+001F (\b \t \n \f \r,
// else \u00xx in lower-case hex); every other character is written raw, and
// invalid UTF-8 is replaced by U+FFFD so that writing never throws. Numbers
// are the shortest text that reads back as the same double, integral values
// keep ".0", non-finite values are null. The indented form uses two spaces,
// ": ", [] and {} for empty containers and no final line break. Deeply nested
// values are written without recursion.
//
// Reading: one strict reader with a depth limit; a leading byte-order mark,
// trailing text and invalid UTF-8 are rejected, and duplicate keys are
// rejected when asked for.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalt::inline core::json {

using Value = nlohmann::json;           // objects in ascending byte order of keys
using Ordered = nlohmann::ordered_json; // objects in insertion order (records)

std::string write_compact(Value const&);
std::string write_compact(Ordered const&);
std::string write_indented(Value const&);
std::string write_indented(Ordered const&);

// Appends `text` as a quoted JSON string by the rules above.
void append_string(std::string& out, std::string_view text);
// `text` as a quoted JSON string by the same rules, for a whole answer or
// payload that is one string.
std::string quoted(std::string_view text);
// Appends `value` as a JSON number by the rules above ("null" if not finite).
void append_number(std::string& out, double value);

constexpr std::size_t DEFAULT_MAX_DEPTH = 128;

struct ReadOptions {
    std::size_t max_depth = DEFAULT_MAX_DEPTH;
    bool reject_duplicate_keys = false;
};

// The outcome of a read: a value, or the reason it was refused. Reading never
// throws.
template<typename J>
struct ReadResult {
    std::optional<J> value;
    std::string error; // empty when value is set; "duplicate field `k`" for a repeated key

    explicit operator bool() const { return value.has_value(); }
};

// The whole of `text` must be one JSON value, with only " \t\r\n" around it.
ReadResult<Value> read(std::string_view text, ReadOptions const& = {});
// The same, keeping object members in the order they appear in the text.
ReadResult<Ordered> read_ordered(std::string_view text, ReadOptions const& = {});

// A short name for a value's kind ("a string", "an object", "null", ...), for
// reader messages such as "invalid type: found a number, expected a string".
std::string kind_name(Value const&);
std::string kind_name(Ordered const&);

}
