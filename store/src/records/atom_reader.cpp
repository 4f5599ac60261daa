// Reading an Atom back from the JSON the web interface sends
// (`save_local_atom`). Values are checked as their keys come, so the first
// bad value names the failure; only then are missing required keys looked
// for, in a fixed order. Nothing is returned unless every check passed.
// The checks and the wording are the shared field reader's (json_fields.hpp);
// its by-key lookup is not used, since a required key looked up first would
// fail as missing before a bad value that comes earlier, and the ten-value
// array form has no keys to look up.

#include "orvalt/records/atom.hpp"

#include <array>

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_fields.hpp"

namespace orvalt::inline records {

namespace {

// The keys in field order; the array form of an Atom uses the same order.
// clang-format off
enum class Field { Id, AtomType, FilePath, FileType, Action, Content, Collapsed, Source, ReceivedAt, SessionId };
// clang-format on
constexpr std::array<std::string_view, 10> FIELD_KEYS {
    "id", "atomType", "filePath", "fileType", "action", "content", "collapsed", "source", "receivedAt", "sessionId"
};
constexpr std::array<Field, 7> REQUIRED_FIELDS {
    Field::Id, Field::AtomType, Field::Content, Field::Collapsed, Field::Source, Field::ReceivedAt, Field::SessionId
};

std::string_view key_of(Field field) { return FIELD_KEYS[static_cast<std::size_t>(field)]; }

[[noreturn]] void fail(std::string message)
{
    throw Error(std::move(message));
}

// An atom's failures give the reason alone, without the field's name; a null
// where a value belongs is a value of the wrong kind.
class AtomErrors final : public json::FieldErrors {
public:
    [[noreturn]] void missing(std::string_view key) const override { fail("missing field `" + std::string(key) + "`"); }
    [[noreturn]] void invalid_type(std::string_view, json::Value const& found, std::string_view expected) const override
    {
        fail(json::invalid_type_reason(found, expected));
    }
};

AtomErrors const ERRORS;

// A text whose kind of content the failure names ("a UUID string").
std::string const& text_of_kind(std::string_view key, json::Value const& value, std::string_view expected)
{
    if (!value.is_string())
        ERRORS.invalid_type(key, value, expected);
    return value.get_ref<std::string const&>();
}

Uuid read_uuid(std::string_view key, json::Value const& value)
{
    auto parsed = Uuid::parse(text_of_kind(key, value, "a UUID string"));
    if (auto const* error = std::get_if<Uuid::ParseError>(&parsed))
        fail("UUID parsing failed: " + error->reason);
    return std::get<Uuid>(parsed);
}

Instant read_instant(std::string_view key, json::Value const& value)
{
    auto parsed = time_text::parse(text_of_kind(key, value, "an RFC 3339 time string"));
    if (!parsed.value)
        fail(parsed.error);
    return *parsed.value;
}

template<typename Enum>
std::string variant_list()
{
    std::string list;
    for (int i = 0;; ++i) {
        auto text = to_text(static_cast<Enum>(i));
        if (text.empty())
            return list;
        if (i > 0)
            list += ", ";
        list += '`';
        list += text;
        list += '`';
    }
}

// A variant is its text ("Code") or, as the other common form of a
// variant without data, an object whose one key is that text and whose
// value is null ({"Code": null}).
template<typename Enum>
Enum read_variant(std::string_view key, json::Value const& value, std::optional<Enum> (*from_text)(std::string_view))
{
    std::string const* text = nullptr;
    if (value.is_string()) {
        text = &value.get_ref<std::string const&>();
    } else if (value.is_object()) {
        if (value.size() != 1)
            fail("invalid value: an object of " + std::to_string(value.size()) + " keys, expected an object with a single key");
        if (!value.begin().value().is_null())
            ERRORS.invalid_type(key, value.begin().value(), "null as the value of variant `" + value.begin().key() + "`");
        text = &value.begin().key();
    } else {
        ERRORS.invalid_type(key, value, "a variant text");
    }
    auto variant = from_text(*text);
    if (!variant)
        fail("unknown variant `" + *text + "`, expected one of " + variant_list<Enum>());
    return *variant;
}

// What has been read so far. The optional fields are none whether they are
// absent or null, so only the required ones need to remember presence.
struct Reading {
    std::optional<Uuid> id;
    std::optional<AtomType> atom_type;
    std::optional<std::string> file_path;
    std::optional<FileType> file_type;
    std::optional<FileAction> action;
    std::optional<std::string> content;
    std::optional<bool> collapsed;
    std::optional<AtomSource> source;
    std::optional<Instant> received_at;
    std::optional<Uuid> session_id;

    void read(Field field, json::Value const& value)
    {
        auto const key = key_of(field);
        switch (field) {
        case Field::Id:
            id = read_uuid(key, value);
            break;
        case Field::AtomType:
            atom_type = read_variant(key, value, atom_type_from_text);
            break;
        case Field::FilePath:
            if (!value.is_null())
                file_path = json::text_value(key, value, ERRORS);
            break;
        case Field::FileType:
            if (!value.is_null())
                file_type = read_variant(key, value, file_type_from_text);
            break;
        case Field::Action:
            if (!value.is_null())
                action = read_variant(key, value, file_action_from_text);
            break;
        case Field::Content:
            content = json::text_value(key, value, ERRORS);
            break;
        case Field::Collapsed:
            collapsed = json::flag_value(key, value, ERRORS);
            break;
        case Field::Source:
            source = read_variant(key, value, atom_source_from_text);
            break;
        case Field::ReceivedAt:
            received_at = read_instant(key, value);
            break;
        case Field::SessionId:
            session_id = read_uuid(key, value);
            break;
        }
    }

    bool has(Field field) const
    {
        switch (field) {
        case Field::Id: return id.has_value();
        case Field::AtomType: return atom_type.has_value();
        case Field::Content: return content.has_value();
        case Field::Collapsed: return collapsed.has_value();
        case Field::Source: return source.has_value();
        case Field::ReceivedAt: return received_at.has_value();
        case Field::SessionId: return session_id.has_value();
        case Field::FilePath:
        case Field::FileType:
        case Field::Action:
            return true;
        }
        return false;
    }

    Atom finish() &&
    {
        for (auto field : REQUIRED_FIELDS) {
            if (!has(field))
                ERRORS.missing(key_of(field));
        }
        return Atom {
            .id = *id,
            .atom_type = *atom_type,
            .file_path = std::move(file_path),
            .file_type = file_type,
            .action = action,
            .content = std::move(*content),
            .collapsed = *collapsed,
            .source = *source,
            .received_at = *received_at,
            .session_id = *session_id,
        };
    }
};

std::optional<Field> field_of(std::string_view key)
{
    for (std::size_t i = 0; i < FIELD_KEYS.size(); ++i) {
        if (FIELD_KEYS[i] == key)
            return static_cast<Field>(i);
    }
    return std::nullopt;
}

}

Atom Atom::from_json(json::Value const& value)
{
    Reading reading;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (auto field = field_of(it.key()))
                reading.read(*field, it.value());
        }
    } else if (value.is_array()) {
        if (value.size() != FIELD_KEYS.size())
            fail("invalid length " + std::to_string(value.size()) + ", expected an array of 10 values");
        for (std::size_t i = 0; i < FIELD_KEYS.size(); ++i)
            reading.read(static_cast<Field>(i), value[i]);
    } else {
        fail(json::invalid_type_reason(value, "an Atom object"));
    }
    return std::move(reading).finish();
}

}
