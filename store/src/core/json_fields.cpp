/*
 * Looks up keys in a JSON object and returns them as typed values, or reports the failure to a
 * FieldErrors. The typed getters go through required or optional, which settle absence and null,
 * and then check the type. The FieldErrors calls must not return, since the code after them uses
 * the value as if the check had passed.
 */
#include "orvalt/core/json_fields.hpp"

namespace orvalt::inline core::json {

std::string invalid_type_reason(Value const& found, std::string_view expected)
{
    return "invalid type: found " + kind_name(found) + ", expected " + std::string(expected);
}

Value const* FieldReader::find(std::string_view key) const
{
    // A value that is not an object has no keys, so a required key is reported as missing, not as
    // a wrong type.
    if (!m_object.is_object())
        return nullptr;
    auto found = m_object.find(key);
    if (found == m_object.end())
        return nullptr;
    return &*found;
}

Value const& FieldReader::required(std::string_view key) const
{
    auto const* value = find(key);
    // Without IsMissing a null passes here, and text then reports it as "invalid type: found null,
    // expected a string".
    if (!value || (value->is_null() && m_null_required == NullRequired::IsMissing))
        m_errors.missing(key);
    return *value;
}

Value const* FieldReader::optional(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return nullptr;
    return value;
}

std::string const& text_value(std::string_view key, Value const& value, FieldErrors const& errors)
{
    if (!value.is_string())
        errors.invalid_type(key, value, "a string");
    return value.get_ref<std::string const&>();
}

bool flag_value(std::string_view key, Value const& value, FieldErrors const& errors)
{
    if (!value.is_boolean())
        errors.invalid_type(key, value, "a boolean");
    return value.get<bool>();
}

std::string FieldReader::text(std::string_view key) const
{
    return text_value(key, required(key), m_errors);
}

std::optional<std::string> FieldReader::optional_text(std::string_view key) const
{
    auto const* value = optional(key);
    if (!value)
        return std::nullopt;
    return text_value(key, *value, m_errors);
}

Value const& FieldReader::array(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_array())
        m_errors.invalid_type(key, value, "an array");
    return value;
}

std::vector<std::string> FieldReader::texts(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_array())
        m_errors.invalid_type(key, value, "an array of strings");
    std::vector<std::string> items;
    items.reserve(value.size());
    // A bad item is reported under the list's key, without its position: ["a", 3] gives "invalid
    // type: found a number, expected a string".
    for (auto const& item : value)
        items.push_back(text_value(key, item, m_errors));
    return items;
}

std::optional<bool> FieldReader::optional_flag(std::string_view key) const
{
    auto const* value = optional(key);
    if (!value)
        return std::nullopt;
    return flag_value(key, *value, m_errors);
}

}
