#include "orvalt/core/command_args.hpp"

namespace orvalt::inline core {

namespace {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason)
{
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

std::string invalid_type(json::Value const& found, std::string_view expected)
{
    return "invalid type: found " + json::kind_name(found) + ", expected " + std::string(expected);
}

}

InvalidArgs::InvalidArgs(std::string_view command, std::string_view key, std::string_view reason)
    : Error(invalid_args_text(command, key, reason))
{
}

InvalidArgs InvalidArgs::missing(std::string_view command, std::string_view key)
{
    std::string reason = "command ";
    reason += command;
    reason += " missing required key ";
    reason += key;
    return InvalidArgs(command, key, reason);
}

CommandArgs::CommandArgs(std::string_view command, json::Value const& args)
    : m_command(command)
    , m_args(args)
{
}

// A key whose value is null counts as absent: the page sends null for an
// optional value it does not have, and for a required key that is as good as
// leaving it out.
json::Value const* CommandArgs::find(std::string_view key) const
{
    if (!m_args.is_object())
        return nullptr;
    auto found = m_args.find(std::string(key));
    if (found == m_args.end() || found->is_null())
        return nullptr;
    return &*found;
}

json::Value const& CommandArgs::required(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        throw InvalidArgs::missing(m_command, key);
    return *value;
}

std::string CommandArgs::text(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_string())
        throw InvalidArgs(m_command, key, invalid_type(value, "a string"));
    return value.get_ref<std::string const&>();
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw InvalidArgs(m_command, key, invalid_type(*value, "a string"));
    return value->get_ref<std::string const&>();
}

std::vector<std::string> CommandArgs::list(std::string_view key) const
{
    auto const& value = required(key);
    if (!value.is_array())
        throw InvalidArgs(m_command, key, invalid_type(value, "an array of strings"));
    std::vector<std::string> items;
    items.reserve(value.size());
    for (auto const& item : value) {
        if (!item.is_string())
            throw InvalidArgs(m_command, key, invalid_type(item, "a string"));
        items.push_back(item.get_ref<std::string const&>());
    }
    return items;
}

std::optional<std::vector<std::string>> CommandArgs::optional_list(std::string_view key) const
{
    if (!find(key))
        return std::nullopt;
    return list(key);
}

std::optional<bool> CommandArgs::optional_flag(std::string_view key) const
{
    auto const* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throw InvalidArgs(m_command, key, invalid_type(*value, "a boolean"));
    return value->get<bool>();
}

}
