/*
 * Checks and extracts values from parsed JSON for the record types, throwing Error at the first
 * mismatch. Lookups by key go through a FieldReader that words its failures with RecordErrors,
 * while the functions given a bare value check its kind themselves. Both build their type errors
 * with the same helper, so the messages read alike wherever a record fails.
 */
#include "record_reader.hpp"

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_fields.hpp"

namespace orvalt::veltis::detail {

namespace {

std::string quoted(std::string_view key) { return "`" + std::string(key) + "`"; }

// Returns the error rather than throwing it, so that each caller's own `throw` shows that its path
// ends there.
Error invalid_type_error(json::Value const& value, std::string_view expected, std::string_view where)
{
    return Error("invalid type for " + std::string(where) + ": found " + json::kind_name(value) + ", expected " + std::string(expected));
}

// The service's records name the field after "for"; a null required field
// is a value of the wrong kind.
class RecordErrors final : public json::FieldErrors {
public:
    [[noreturn]] void missing(std::string_view key) const override { throw Error("missing field " + quoted(key)); }
    [[noreturn]] void invalid_type(std::string_view key, json::Value const& found, std::string_view expected) const override
    {
        throw invalid_type_error(found, expected, quoted(key));
    }
};

json::FieldReader fields_of(json::Value const& object)
{
    // The object has no state, so one instance, made on first use, serves every reader and
    // outlives them.
    static RecordErrors const errors;
    return json::FieldReader(object, errors, json::NullRequired::IsWrongKind);
}

}

void expect_object(json::Value const& value, std::string_view what)
{
    if (!value.is_object())
        throw invalid_type_error(value, "an object", what);
}

json::Value const& required(json::Value const& object, std::string_view key)
{
    // The result is a reference into `object`, so use it while that JSON value is alive.
    return fields_of(object).required(key);
}

json::Value const& required_array(json::Value const& object, std::string_view key)
{
    return fields_of(object).array(key);
}

std::string text_value(json::Value const& value, std::string_view what)
{
    if (!value.is_string())
        throw invalid_type_error(value, "a string", what);
    return value.get<std::string>();
}

std::string required_text(json::Value const& object, std::string_view key)
{
    return fields_of(object).text(key);
}

std::optional<std::string> optional_text(json::Value const& object, std::string_view key)
{
    return fields_of(object).optional_text(key);
}

std::uint64_t required_unsigned(json::Value const& object, std::string_view key, std::uint64_t max)
{
    auto const& value = required(object, key);
    // nlohmann's parser stores a non-negative integer as unsigned and a negative one as signed. As
    // is_number_integer is true for both, the unsigned test must come first; what reaches the
    // second test is negative. With `max` 255, 255 is returned, 256 is "above 255", -1 is
    // "negative", and 3.0, a floating-point value, falls through to the type error.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= max)
            return number;
        throw Error("invalid value for " + quoted(key) + ": " + std::to_string(number) + " is above " + std::to_string(max));
    }
    if (value.is_number_integer())
        throw Error("invalid value for " + quoted(key) + ": " + std::to_string(value.get<std::int64_t>()) + " is negative");
    throw invalid_type_error(value, "an unsigned integer", quoted(key));
}

Instant required_time(json::Value const& object, std::string_view key)
{
    auto text = required_text(object, key);
    // A value that is not a string has already thrown as a wrong type; this step refuses strings
    // that do not parse as a time.
    auto parsed = time_text::parse(text);
    if (!parsed.value)
        throw Error("invalid time for " + quoted(key) + ": " + parsed.error);
    return *parsed.value;
}

}
