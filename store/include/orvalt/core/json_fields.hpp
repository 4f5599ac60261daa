#pragma once

// Picking the fields of a record out of a parsed JSON object. Every family
// of records words its failures its own way (the page and the files pin
// those texts), so the wording is the caller's; what is shared is the shape:
// a required or an optional field by key, its kind checked, and the failure
// naming the field.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/json_text.hpp"

namespace orvalt::inline core::json {

// How one family of records words a failure. Both calls throw.
class FieldErrors {
public:
    virtual ~FieldErrors() = default;
    [[noreturn]] virtual void missing(std::string_view key) const = 0;
    // `found` is the value (or, for a list, the element) of the wrong kind;
    // `expected` is a kind such as "a string".
    [[noreturn]] virtual void invalid_type(std::string_view key, Value const& found, std::string_view expected) const = 0;
};

// Whether a required field whose value is null is missing, or a value of
// the wrong kind. An optional field that is null is absent either way.
// clang-format off
enum class NullRequired { IsMissing, IsWrongKind };
// clang-format on

// Reads one object; a value that is not an object counts as an object with
// no keys. Keeps references: the value and the wording must outlive it.
class FieldReader {
public:
    FieldReader(Value const& object, FieldErrors const& errors, NullRequired null_required)
        : m_object(object)
        , m_errors(errors)
        , m_null_required(null_required)
    {
    }

    Value const& required(std::string_view key) const;
    // Absent or null: nullptr.
    Value const* optional(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::vector<std::string> texts(std::string_view key) const;
    std::optional<bool> optional_flag(std::string_view key) const;
    Value const& array(std::string_view key) const;

private:
    Value const* find(std::string_view key) const;

    Value const& m_object;
    FieldErrors const& m_errors;
    NullRequired m_null_required;
};

// The checks of a field's value already found, for readers that walk an
// object's members themselves.
std::string const& text_value(std::string_view key, Value const& value, FieldErrors const&);
bool flag_value(std::string_view key, Value const& value, FieldErrors const&);

// The usual reason for a value of the wrong kind:
// "invalid type: found a number, expected a string".
std::string invalid_type_reason(Value const& found, std::string_view expected);

}
