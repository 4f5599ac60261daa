#pragma once

// Small appenders shared by the hand-written record writers. Records are
// written by hand rather than through a JSON value because they are written
// often (every "atoms:batch" event) and their layout is fixed: keys in
// declared order, every key present, null for an absent value.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::inline records {

// Starts a member: the separator (unless it is the first), the quoted key
// and the colon. Keys are plain ASCII constants and need no escaping.
inline void append_key(std::string& out, std::string_view key, bool first = false)
{
    if (!first)
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

inline void append_text(std::string& out, std::string_view key, std::string_view value)
{
    append_key(out, key);
    json::append_string(out, value);
}

inline void append_optional_text(std::string& out, std::string_view key, std::optional<std::string> const& value)
{
    append_key(out, key);
    if (value)
        json::append_string(out, *value);
    else
        out += "null";
}

inline void append_unsigned(std::string& out, std::string_view key, std::uint64_t value)
{
    append_key(out, key);
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

inline json::Ordered optional_text_value(std::optional<std::string> const& value)
{
    return value ? json::Ordered(*value) : json::Ordered(nullptr);
}

template<typename Item, typename Writer>
std::string write_array(std::vector<Item> const& items, Writer&& append_item)
{
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        append_item(out, items[i]);
    }
    out += ']';
    return out;
}

}
