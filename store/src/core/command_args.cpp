/*
 * Reads the arguments of one command out of a JSON value and turns a missing or mistyped one into
 * an InvalidArgs that names the command and the key. The getters go through a FieldReader over
 * m_args, which does the lookup and reports failures back to missing and invalid_type here, where
 * they are thrown.
 */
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

}

InvalidArgs::InvalidArgs(std::string_view command, std::string_view key, std::string_view reason)
    : Error(invalid_args_text(command, key, reason))
{
}

// The reason names the command and key again, after the constructor's text: key `id` of `open`
// gives "invalid args `id` for command `open`: command open missing required key id".
InvalidArgs InvalidArgs::missing(std::string_view command, std::string_view key)
{
    std::string reason = "command ";
    reason += command;
    reason += " missing required key ";
    reason += key;
    return InvalidArgs(command, key, reason);
}

CommandArgs::CommandArgs(std::string_view command, json::Value args)
    : m_command(command)
    , m_args(std::move(args))
{
}

// Has to throw: FieldReader::required dereferences its pointer right after this call.
void CommandArgs::missing(std::string_view key) const
{
    throw InvalidArgs::missing(m_command, key);
}

void CommandArgs::invalid_type(std::string_view key, json::Value const& found, std::string_view expected) const
{
    throw InvalidArgs(m_command, key, json::invalid_type_reason(found, expected));
}

// A key whose value is null counts as absent: the page sends null for an
// optional value it does not have, and for a required key that is as good as
// leaving it out.
json::FieldReader CommandArgs::fields() const
{
    return json::FieldReader(m_args, *this, json::NullRequired::IsMissing);
}

json::Value const& CommandArgs::required(std::string_view key) const { return fields().required(key); }
std::string CommandArgs::text(std::string_view key) const { return fields().text(key); }
std::optional<std::string> CommandArgs::optional_text(std::string_view key) const { return fields().optional_text(key); }
std::vector<std::string> CommandArgs::list(std::string_view key) const { return fields().texts(key); }
std::optional<bool> CommandArgs::optional_flag(std::string_view key) const { return fields().optional_flag(key); }

std::optional<std::vector<std::string>> CommandArgs::optional_list(std::string_view key) const
{
    // Absent and null give nullopt, while [] gives an empty list. The second lookup in list checks
    // the types.
    if (!fields().optional(key))
        return std::nullopt;
    return list(key);
}

}
