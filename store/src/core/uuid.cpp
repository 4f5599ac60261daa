#include "orvalt/core/uuid.hpp"

#include <cerrno>
#include <random>
#include <sys/random.h>
#include <vector>

#include "orvalt/core/hex_text.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core {

namespace {

constexpr std::string_view URN_PREFIX = "urn:uuid:";
constexpr std::size_t GROUP_LENGTHS[5] = { 8, 4, 4, 4, 12 };

// The URN namespace prefix is matched without regard to case: RFC 8141 makes
// both "urn" and the namespace id ("uuid") case-insensitive, so "URN:UUID:"
// names the same thing.
bool starts_with_urn_prefix(std::string_view text)
{
    if (text.size() < URN_PREFIX.size())
        return false;
    for (std::size_t i = 0; i < URN_PREFIX.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != URN_PREFIX[i])
            return false;
    }
    return true;
}

Uuid::ParseError error(std::string reason)
{
    return { std::move(reason) };
}

}

Uuid Uuid::v4()
{
    std::array<std::uint8_t, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // getrandom(2) exists on every supported kernel; should it still be
        // refused (a seccomp filter, say), the C++ library's own source of
        // randomness keeps ids random rather than failing the caller.
        std::random_device device;
        for (; filled < bytes.size(); ++filled)
            bytes[filled] = static_cast<std::uint8_t>(device());
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

// The checks run in a fixed order so that each text has one answer: a stray
// character first (anywhere in the text, braces and prefix aside), then the
// length of a text without any grouping, then the number of groups, then the
// length of the first wrong group. Positions in the character message count
// bytes from 1 over the whole text, so that they agree with the byte length
// of the length message; a non-ASCII character is quoted whole and its
// position is that of its first byte.
std::variant<Uuid, Uuid::ParseError> Uuid::parse(std::string_view text)
{
    std::string_view body = text;
    std::size_t offset = 0;
    bool framed = false;
    if (starts_with_urn_prefix(text)) {
        body = text.substr(URN_PREFIX.size());
        offset = URN_PREFIX.size();
        framed = true;
    } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
        body = text.substr(1, text.size() - 2);
        offset = 1;
        framed = true;
    }

    bool hyphenated = false;
    for (std::size_t pos = 0; pos < body.size();) {
        char c = body[pos];
        if (c == '-') {
            hyphenated = true;
            ++pos;
            continue;
        }
        if (hex_digit_value(c) >= 0) {
            ++pos;
            continue;
        }
        std::size_t start = pos;
        std::string shown;
        unicode::append_utf8(shown, unicode::next_char(body, pos));
        return error("invalid character: found `" + shown + "` at " + std::to_string(offset + start + 1));
    }

    if (!hyphenated && !framed && body.size() != 32)
        return error("invalid length: expected length 32 for simple format, found " + std::to_string(text.size()));

    std::vector<std::string_view> groups;
    if (hyphenated || framed) {
        std::size_t start = 0;
        while (true) {
            auto hyphen = body.find('-', start);
            groups.push_back(body.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start));
            if (hyphen == std::string_view::npos)
                break;
            start = hyphen + 1;
        }
        if (groups.size() != 5)
            return error("invalid group count: expected 5, found " + std::to_string(groups.size()));
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].size() != GROUP_LENGTHS[i])
                return error("invalid group length in group " + std::to_string(i) + ": expected "
                    + std::to_string(GROUP_LENGTHS[i]) + ", found " + std::to_string(groups[i].size()));
        }
    }

    std::array<std::uint8_t, 16> bytes {};
    std::size_t nibble = 0;
    for (char c : body) {
        if (c == '-')
            continue;
        auto value = static_cast<std::uint8_t>(hex_digit_value(c));
        bytes[nibble / 2] = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : bytes[nibble / 2] | value);
        ++nibble;
    }
    return Uuid(bytes);
}

bool Uuid::is_hyphenated(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : hex_digit_value(text[i]) < 0)
            return false;
    }
    return true;
}

std::string Uuid::to_string() const
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += DIGITS[m_bytes[i] >> 4];
        text += DIGITS[m_bytes[i] & 0x0F];
    }
    return text;
}

}
