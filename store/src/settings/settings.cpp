#include "orvalt/settings/settings.hpp"

#include <functional>

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_fields.hpp"

// The reading rules are strict on purpose: the file is also edited by hand,
// and a value of the wrong kind must fail loudly instead of turning into a
// default that a later save would write over the user's intent. Unknown keys
// are skipped, so a file written by another version still loads.

namespace orvalt::settings {

namespace {

using FieldReader = std::function<bool(std::string const& key, json::Value const& value)>;

// The settings name the field at the end of the reason; a null where a
// text or a flag belongs is a value of the wrong kind.
class SettingsErrors final : public json::FieldErrors {
public:
    [[noreturn]] void missing(std::string_view key) const override { throw Error("missing field `" + std::string(key) + "`"); }
    [[noreturn]] void invalid_type(std::string_view key, json::Value const& found, std::string_view expected) const override
    {
        throw Error(json::invalid_type_reason(found, expected) + " for `" + std::string(key) + "`");
    }
};

// The members are walked in the object's own order, each checked as it
// comes, so that the first bad one names the failure.
SettingsErrors const ERRORS;

[[noreturn]] void invalid_type(json::Value const& value, std::string_view expected, std::string_view key)
{
    ERRORS.invalid_type(key, value, expected);
}

// Visits every member of an object in the object's own order; `read_field`
// answers whether it knew the key.
void read_object(json::Value const& value, std::string_view record, std::string_view key, FieldReader const& read_field)
{
    if (!value.is_object()) {
        auto expected = "struct " + std::string(record);
        if (key.empty())
            throw Error("invalid type: found " + json::kind_name(value) + ", expected " + expected);
        invalid_type(value, expected, key);
    }
    for (auto const& [member, member_value] : value.items())
        read_field(member, member_value);
}

std::string read_text(json::Value const& value, std::string_view key)
{
    return json::text_value(key, value, ERRORS);
}

std::optional<std::string> read_optional_text(json::Value const& value, std::string_view key)
{
    if (value.is_null())
        return std::nullopt;
    return read_text(value, key);
}

bool read_flag(json::Value const& value, std::string_view key)
{
    return json::flag_value(key, value, ERRORS);
}

// Only a whole number written without fraction or exponent: the parser keeps
// those as integers, while 3.0 and 1e1 arrive as floating-point values.
std::uint64_t read_count(json::Value const& value, std::string_view key)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    if (value.is_number_integer())
        throw Error("invalid value: " + std::to_string(value.get<std::int64_t>())
            + ", expected an unsigned 64-bit integer for `" + std::string(key) + "`");
    invalid_type(value, "an unsigned 64-bit integer", key);
}

void require(bool seen, std::string_view key)
{
    if (!seen)
        ERRORS.missing(key);
}

ModelIds read_model_ids(json::Value const& value)
{
    ModelIds models;
    read_object(value, "ModelIds", "models", [&](std::string const& key, json::Value const& field) {
        if (key == "opus")
            models.opus = read_text(field, key);
        else if (key == "fable")
            models.fable = read_text(field, key);
        else
            return false;
        return true;
    });
    return models;
}

Profile read_profile(json::Value const& value)
{
    Profile profile;
    bool has_label = false;
    bool has_binary = false;
    read_object(value, "Profile", "profiles", [&](std::string const& key, json::Value const& field) {
        if (key == "label") {
            profile.label = read_text(field, key);
            has_label = true;
        } else if (key == "binary") {
            profile.binary = read_text(field, key);
            has_binary = true;
        } else if (key == "configDir") {
            profile.config_dir = read_optional_text(field, key);
        } else if (key == "language") {
            profile.language = read_optional_text(field, key);
        } else if (key == "systemPrompt") {
            profile.system_prompt = read_optional_text(field, key);
        } else {
            return false;
        }
        return true;
    });
    require(has_label, "label");
    require(has_binary, "binary");
    return profile;
}

std::vector<Profile> read_profiles(json::Value const& value)
{
    if (!value.is_array())
        invalid_type(value, "a sequence", "profiles");
    std::vector<Profile> profiles;
    profiles.reserve(value.size());
    for (auto const& element : value)
        profiles.push_back(read_profile(element));
    return profiles;
}

json::Ordered optional_text_value(std::optional<std::string> const& text)
{
    return text ? json::Ordered(*text) : json::Ordered(nullptr);
}

}

ModelIds default_model_ids()
{
    return ModelIds {};
}

Settings Settings::defaults()
{
    return Settings {};
}

Settings Settings::from_json(json::Value const& value)
{
    Settings settings;
    bool has_profiles = false;
    read_object(value, "Settings", {}, [&](std::string const& key, json::Value const& field) {
        if (key == "profiles") {
            settings.profiles = read_profiles(field);
            has_profiles = true;
        } else if (key == "dbPath") {
            settings.db_path = read_optional_text(field, key);
        } else if (key == "notificationsEnabled") {
            settings.notifications_enabled = read_flag(field, key);
        } else if (key == "defaultProfileIndex") {
            settings.default_profile_index = read_count(field, key);
        } else if (key == "exportDir") {
            settings.export_dir = read_optional_text(field, key);
        } else if (key == "diffAlwaysOpen") {
            settings.diff_always_open = read_flag(field, key);
        } else if (key == "lastWorkingDir") {
            settings.last_working_dir = read_optional_text(field, key);
        } else if (key == "veltisEnabled") {
            settings.veltis_enabled = read_flag(field, key);
        } else if (key == "veltisUrl") {
            settings.veltis_url = read_text(field, key);
        } else if (key == "veltisTimeoutSecs") {
            settings.veltis_timeout_secs = read_count(field, key);
        } else if (key == "models") {
            settings.models = read_model_ids(field);
        } else {
            return false;
        }
        return true;
    });
    require(has_profiles, "profiles");
    return settings;
}

Settings Settings::from_file_text(std::string_view text)
{
    // A hand-edited file may repeat a key; the last one silently winning
    // would hide the user's mistake, so a repeat is refused like any other
    // malformed text.
    auto result = json::read(text, { .reject_duplicate_keys = true });
    if (!result)
        throw Error("parsing settings.json", std::make_exception_ptr(Error(result.error)));
    return with_context("parsing settings.json", [&] { return from_json(*result.value); });
}

json::Ordered Settings::to_json_value() const
{
    auto profile_list = json::Ordered::array();
    for (auto const& profile : profiles) {
        json::Ordered entry = json::Ordered::object();
        entry["label"] = profile.label;
        entry["binary"] = profile.binary;
        entry["configDir"] = optional_text_value(profile.config_dir);
        entry["language"] = optional_text_value(profile.language);
        // Only a legacy prompt that could not be moved into its file is still
        // here; it is written back until a load moves it.
        if (profile.system_prompt)
            entry["systemPrompt"] = *profile.system_prompt;
        profile_list.push_back(std::move(entry));
    }

    json::Ordered model_ids = json::Ordered::object();
    model_ids["opus"] = models.opus;
    model_ids["fable"] = models.fable;

    json::Ordered out = json::Ordered::object();
    out["profiles"] = std::move(profile_list);
    out["dbPath"] = optional_text_value(db_path);
    out["notificationsEnabled"] = notifications_enabled;
    out["defaultProfileIndex"] = default_profile_index;
    out["exportDir"] = optional_text_value(export_dir);
    out["diffAlwaysOpen"] = diff_always_open;
    out["lastWorkingDir"] = optional_text_value(last_working_dir);
    out["veltisEnabled"] = veltis_enabled;
    out["veltisUrl"] = veltis_url;
    out["veltisTimeoutSecs"] = veltis_timeout_secs;
    out["models"] = std::move(model_ids);
    return out;
}

std::string Settings::to_json() const
{
    return json::write_compact(to_json_value());
}

std::string Settings::to_file_text() const
{
    return json::write_indented(to_json_value());
}

}
