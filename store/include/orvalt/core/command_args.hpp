#pragma once

// Reading a command call's JSON arguments by key. Every failure is an Error
// whose text is the shell's invalid-argument text
//   "invalid args `{key}` for command `{command}`: {reason}"
// with the reason "command {command} missing required key {key}" for a
// missing (or null) required key, so the text is made here and nowhere else.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_fields.hpp"
#include "orvalt/core/json_text.hpp"

namespace orvalt::inline core {

class InvalidArgs : public Error {
public:
    InvalidArgs(std::string_view command, std::string_view key, std::string_view reason);
    static InvalidArgs missing(std::string_view command, std::string_view key);
};

class CommandArgs : private json::FieldErrors {
public:
    // `args` is the call's argument object, kept here so that a task body
    // can own its arguments; anything that is not an object counts as an
    // object with no keys.
    CommandArgs(std::string_view command, json::Value args);

    std::string const& command() const { return m_command; }

    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    std::vector<std::string> list(std::string_view key) const;
    std::optional<std::vector<std::string>> optional_list(std::string_view key) const;
    std::optional<bool> optional_flag(std::string_view key) const;
    // The raw value of a required key (not null), for record readers.
    json::Value const& required(std::string_view key) const;

    // Reads a record with `reader(value) -> T`; a thrown Error's message
    // becomes the reason.
    template<typename Reader>
    auto record(std::string_view key, Reader&& reader) const -> decltype(reader(std::declval<json::Value const&>()))
    {
        auto const& value = required(key);
        try {
            return reader(value);
        } catch (InvalidArgs const&) {
            throw; // already the whole text; never wrapped twice
        } catch (std::exception const& e) {
            throw InvalidArgs(m_command, key, e.what());
        }
    }

private:
    // The wording of every failure: InvalidArgs, naming the command and the
    // key.
    [[noreturn]] void missing(std::string_view key) const override;
    [[noreturn]] void invalid_type(std::string_view key, json::Value const& found, std::string_view expected) const override;

    // Made for each read: it refers to this object, which moves into the
    // body that reads it.
    json::FieldReader fields() const;

    std::string m_command;
    json::Value m_args;
};

}
