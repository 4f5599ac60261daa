#pragma once

// UUIDs: random version 4 ids from the operating system's random source, and
// the text forms they are read from and written in.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orvalt::inline core {

class Uuid {
public:
    Uuid() = default; // the nil UUID
    explicit Uuid(std::array<std::uint8_t, 16> bytes)
        : m_bytes(bytes)
    {
    }

    // A new random version 4 UUID (getrandom(2)); never fails.
    static Uuid v4();

    struct ParseError {
        std::string reason; // e.g. "invalid length: expected length 32 for simple format, found 3"
    };
    // Accepts 32 hex digits, the hyphenated 36-character form, the hyphenated
    // form in braces and "urn:uuid:" + hyphenated; hex digits of either case.
    // Errors, checked in this order: "invalid character: found `{c}` at {pos}"
    // (pos counted from 1 over the whole text), "invalid length: expected
    // length 32 for simple format, found {bytes}", "invalid group count:
    // expected 5, found {n}", "invalid group length in group {i}: expected
    // {len}, found {len}".
    static std::variant<Uuid, ParseError> parse(std::string_view text);

    // True only for the 36-character hyphenated form (either case).
    static bool is_hyphenated(std::string_view text);

    // The 36-character lower-case hyphenated text.
    std::string to_string() const;

    std::array<std::uint8_t, 16> const& bytes() const { return m_bytes; }
    auto operator<=>(Uuid const&) const = default;

private:
    std::array<std::uint8_t, 16> m_bytes {};
};

}
