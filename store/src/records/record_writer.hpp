#pragma once

// The two forms of a record, from one list of its fields. Each record lists
// its fields once, in a function template that hands every (key, value) to a
// sink: TextFields writes the compact JSON text, ValueFields builds the
// ordered value that the export lays out indented. The text is written by
// hand rather than through a JSON value because it is written often (every
// "atoms:batch" event); both forms share the fixed layout: keys in declared
// order, every key present, null for an absent value.
//
// The sink's calls have distinct names, not overloads: a string literal
// would otherwise choose the bool overload, and a std::string could go to
// either text overload.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::inline records {

class TextFields {
public:
    explicit TextFields(std::string& out)
        : m_out(out)
    {
        m_out += '{';
    }
    void finish() { m_out += '}'; }

    void text(std::string_view key, std::string_view value)
    {
        append_key(key);
        json::append_string(m_out, value);
    }
    void optional_text(std::string_view key, std::optional<std::string_view> value)
    {
        append_key(key);
        if (value)
            json::append_string(m_out, *value);
        else
            m_out += "null";
    }
    void count(std::string_view key, std::uint64_t value)
    {
        append_key(key);
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr);
    }
    void flag(std::string_view key, bool value)
    {
        append_key(key);
        m_out += value ? "true" : "false";
    }
    // Null when absent or not finite.
    void optional_number(std::string_view key, std::optional<double> value)
    {
        append_key(key);
        if (value)
            json::append_number(m_out, *value);
        else
            m_out += "null";
    }
    void texts(std::string_view key, std::vector<std::string> const& values)
    {
        append_key(key);
        m_out += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_out += ',';
            json::append_string(m_out, values[i]);
        }
        m_out += ']';
    }

private:
    // Keys are plain ASCII constants and need no escaping.
    void append_key(std::string_view key)
    {
        if (!m_first)
            m_out += ',';
        m_first = false;
        m_out += '"';
        m_out += key;
        m_out += "\":";
    }

    std::string& m_out;
    bool m_first { true };
};

class ValueFields {
public:
    void text(std::string_view key, std::string_view value) { set(key, std::string(value)); }
    void optional_text(std::string_view key, std::optional<std::string_view> value)
    {
        set(key, value ? json::Ordered(std::string(*value)) : json::Ordered(nullptr));
    }
    void count(std::string_view key, std::uint64_t value) { set(key, value); }
    void flag(std::string_view key, bool value) { set(key, value); }
    void optional_number(std::string_view key, std::optional<double> value)
    {
        set(key, value && std::isfinite(*value) ? json::Ordered(*value) : json::Ordered(nullptr));
    }
    void texts(std::string_view key, std::vector<std::string> const& values)
    {
        auto list = json::Ordered::array();
        for (auto const& value : values)
            list.push_back(value);
        set(key, std::move(list));
    }

    json::Ordered take() { return std::move(m_value); }

private:
    void set(std::string_view key, json::Ordered value) { m_value[std::string(key)] = std::move(value); }

    json::Ordered m_value = json::Ordered::object();
};

// `expected_size` is what the caller expects the text to take; reserved at
// once, a large array is written without growing its text again and again
// (each growth holds the old text and the new at once).
template<typename Item, typename Writer>
std::string write_array(std::vector<Item> const& items, Writer&& append_item, std::size_t expected_size = 0)
{
    std::string out;
    out.reserve(expected_size);
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ',';
        append_item(out, items[i]);
    }
    out += ']';
    return out;
}

}
