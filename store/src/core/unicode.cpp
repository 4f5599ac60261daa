#include "orvalt/core/unicode.hpp"

#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvalt::inline core::unicode {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The outcome of decoding at one position: the character (U+FFFD when the
// bytes there are ill-formed) and how many bytes it spans. For ill-formed
// input the span is the "maximal subpart" of the Unicode standard (section
// 3.9): the longest prefix of a well-formed sequence, at least one byte. This
// is the replacement practice that ICU and most UTF-8 decoders share, so a
// cut-off three-byte character becomes one U+FFFD and not two.
struct Decoded {
    char32_t character;
    std::size_t length;
    bool valid;
};

Decoded decode_at(std::string_view text, std::size_t pos)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
        return { lead, 1, true };

    std::size_t needed = 0;
    char32_t value = 0;
    // The allowed range of the second byte depends on the lead byte; this is
    // what rules out overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { REPLACEMENT, 1, false };
    }

    for (std::size_t i = 1; i <= needed; ++i) {
        if (pos + i >= text.size())
            return { REPLACEMENT, i, false };
        unsigned char next = byte(pos + i);
        if (next < low || next > high)
            return { REPLACEMENT, i, false };
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return { value, needed + 1, true };
}

// The start of the last character of `text[0, end)` and its decoding, for
// trimming from the back. Gives an invalid result when the bytes before `end`
// are not one complete well-formed character.
Decoded decode_before(std::string_view text, std::size_t end, std::size_t& start)
{
    std::size_t back = 1;
    while (back < 4 && back < end && (static_cast<unsigned char>(text[end - back]) & 0xC0) == 0x80)
        ++back;
    start = end - back;
    auto decoded = decode_at(text, start);
    if (decoded.valid && decoded.length == back)
        return decoded;
    return { REPLACEMENT, 1, false };
}

}

bool is_white_space(char32_t character)
{
    return u_isUWhiteSpace(static_cast<UChar32>(character));
}

bool is_letter_or_digit(char32_t character)
{
    auto c = static_cast<UChar32>(character);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_at(text, begin);
        if (!decoded.valid || !is_white_space(decoded.character))
            break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = 0;
        auto decoded = decode_before(text, end, start);
        if (!decoded.valid || start < begin || !is_white_space(decoded.character))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text)
{
    return trim(text).empty();
}

std::string to_lower(std::string_view text)
{
    // fromUTF8 turns ill-formed sequences into U+FFFD, so this never fails.
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Plain ASCII is the common case (every agent line is checked), so
        // skip it eight bytes at a time without decoding.
        if (text.size() - pos >= 8) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + pos, sizeof block);
            if ((block & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        auto decoded = decode_at(text, pos);
        if (!decoded.valid)
            return false;
        pos += decoded.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto decoded = decode_at(text, pos);
        if (decoded.valid)
            out.append(text.substr(pos, decoded.length));
        else
            append_utf8(out, REPLACEMENT);
        pos += decoded.length;
    }
    return out;
}

char32_t next_char(std::string_view text, std::size_t& pos)
{
    if (pos >= text.size())
        return REPLACEMENT;
    auto decoded = decode_at(text, pos);
    pos += decoded.length;
    return decoded.character;
}

void append_utf8(std::string& out, char32_t character)
{
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        character = REPLACEMENT;
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

}
