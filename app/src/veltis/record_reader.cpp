#include "record_reader.hpp"

#include "orvalt/core/error.hpp"

namespace orvalt::veltis::detail {

static std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

static Error invalid_type(json::Value const& value, std::string_view expected, std::string_view where)
{
    return Error("invalid type for " + std::string(where) + ": found " + json::kind_name(value) + ", expected " + std::string(expected));
}

void expect_object(json::Value const& value, std::string_view what)
{
    if (!value.is_object())
        throw invalid_type(value, "an object", what);
}

json::Value const& required(json::Value const& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end())
        throw Error("missing field " + quoted(key));
    return *it;
}

json::Value const& required_array(json::Value const& object, std::string_view key)
{
    auto const& value = required(object, key);
    if (!value.is_array())
        throw invalid_type(value, "an array", quoted(key));
    return value;
}

std::string text_value(json::Value const& value, std::string_view what)
{
    if (!value.is_string())
        throw invalid_type(value, "a string", what);
    return value.get<std::string>();
}

std::string required_text(json::Value const& object, std::string_view key)
{
    return text_value(required(object, key), quoted(key));
}

std::optional<std::string> optional_text(json::Value const& object, std::string_view key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return text_value(*it, quoted(key));
}

std::uint64_t required_unsigned(json::Value const& object, std::string_view key, std::uint64_t max)
{
    auto const& value = required(object, key);
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= max)
            return number;
        throw Error("invalid value for " + quoted(key) + ": " + std::to_string(number) + " is above " + std::to_string(max));
    }
    if (value.is_number_integer())
        throw Error("invalid value for " + quoted(key) + ": " + std::to_string(value.get<std::int64_t>()) + " is negative");
    throw invalid_type(value, "an unsigned integer", quoted(key));
}

Instant required_time(json::Value const& object, std::string_view key)
{
    auto text = required_text(object, key);
    auto parsed = time_text::parse(text);
    if (!parsed.value)
        throw Error("invalid time for " + quoted(key) + ": " + parsed.error);
    return *parsed.value;
}

}
