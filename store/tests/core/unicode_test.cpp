/*
 * Tests the Unicode helpers on UTF-8 byte strings: trimming, lower-casing, classifying characters,
 * validating and repairing, and stepping through a text character by character. Expected results
 * are mostly spelled out as bytes, so that the encoding itself is checked. Invalid input does not
 * throw in these cases: trimming leaves its bytes alone, while lower-casing, repair and decoding
 * put U+FFFD in their place.
 */
#include <gtest/gtest.h>

#include "orvalt/core/unicode.hpp"

using namespace std::literals;
namespace unicode = orvalt::unicode;

TEST(Unicode, TrimUsesTheWhiteSpaceProperty)
{
    struct Case {
        std::string input;
        std::string_view trimmed;
    };
    // White space is judged by whole characters, not bytes: the lone A0 at the end of one row is
    // invalid and stays, while C2 A0 is a no-break space and goes.
    Case const cases[] = {
        { " \t\r\n x y \r\n", "x y" },
        { "\xc2\xa0x\xc2\xa0", "x" },          // U+00A0 no-break space
        { "\xc2\x85x\xe3\x80\x80", "x" },      // U+0085, U+3000
        { "\xe2\x80\x80x\xe2\x80\xa9", "x" },  // U+2000, U+2029
        { "\xef\xbb\xbfx ", "\xef\xbb\xbfx" }, // U+FEFF is not white space
        { "\xe2\x80\x8bx", "\xe2\x80\x8bx" },  // nor is U+200B
        { "\x1c x", "\x1c x" },                // nor U+001C, unlike some white-space tests
        { " \xff x \xa0", "\xff x \xa0" },     // stops at invalid bytes
        { " \xc2", "\xc2" },
        { "   ", "" },
        { "", "" },
        { "\xe3\x80\x80", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(unicode::trim(c.input), c.trimmed);
        // A text is blank exactly when trimming leaves nothing, and the empty text is blank too.
        EXPECT_EQ(unicode::is_blank(c.input), c.trimmed.empty());
    }
}

TEST(Unicode, LowerCasingIsTheFullRootMapping)
{
    // The capital sigma at the end of a word becomes the final form ς (CF 82), not σ, so the
    // mapping depends on the neighbouring letters.
    EXPECT_EQ(unicode::to_lower("\xce\x9f\xce\x94\xce\x9f\xce\xa3"), "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"); // ΟΔΟΣ → οδος
    EXPECT_EQ(unicode::to_lower("C:/Repo/MAKEFILE"), "c:/repo/makefile");
    // The result can be longer than the input: here two bytes become three, and one character
    // becomes two.
    EXPECT_EQ(unicode::to_lower("\xc4\xb0"), "i\xcc\x87"); // İ → i + combining dot
    EXPECT_EQ(unicode::to_lower("SCHEMA.SQL"), "schema.sql");
    EXPECT_EQ(unicode::to_lower("A\xffZ"), "a\xef\xbf\xbdz");
}

TEST(Unicode, LettersAndDigits)
{
    // More than plain letters and decimal digits count: the Arabic-Indic three, the Roman numeral
    // twelve, the fraction and the superscript two are included. The combining accent U+0301 below
    // is not a letter by itself.
    for (char32_t c : { U'a', U'Z', U'é', U'ß', U'Ж', U'漢', U'0', U'٣', U'Ⅻ', U'½', U'²' })
        EXPECT_TRUE(unicode::is_letter_or_digit(c)) << static_cast<unsigned>(c);
    for (char32_t c : { U'-', U' ', U'_', U'.', U'€', U'\u00a0', U'\u0301' })
        EXPECT_FALSE(unicode::is_letter_or_digit(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, StrictValidation)
{
    struct Case {
        std::string input;
        bool valid;
        std::string_view replaced;
    };
    // The s and sv suffixes keep the text after the NUL, which a plain literal would cut off. A
    // cut-off sequence such as E2 82 gives one replacement, while overlong forms, surrogates and
    // values above U+10FFFF give one for each byte. F4 8F BF BF is U+10FFFF, the last valid
    // character. Valid input must come back unchanged.
    Case const cases[] = {
        { "plain\0ascii"s, true, "plain\0ascii"sv },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", true, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf" },
        { "\xc0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd" },                 // overlong NUL
        { "\xe0\x80\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // overlong
        { "\xed\xbf\xbf", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // surrogate
        { "\xf4\x90\x80\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "\xf5", false, "\xef\xbf\xbd" },
        { "a\xe2\x82", false, "a\xef\xbf\xbd" },
        { "\xf0\x9f\x98x", false, "\xef\xbf\xbdx" },
        { "\x80x", false, "\xef\xbf\xbdx" },
        { "0123456789abcdefghi\xe9jk", false, "0123456789abcdefghi\xef\xbf\xbdjk" },
        { "0123456789abcdefghi\xc3\xa9jk", true, "0123456789abcdefghi\xc3\xa9jk" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(unicode::is_valid_utf8(c.input), c.valid);
        EXPECT_EQ(unicode::to_valid_utf8(c.input), c.replaced);
    }
}

TEST(Unicode, NextCharAndAppendAgree)
{
    std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x82";
    std::u32string decoded;
    // next_char moves `pos` forward itself, so the loop has no step of its own. It has to advance
    // on invalid bytes too, or the loop would not end.
    for (std::size_t pos = 0; pos < text.size();)
        decoded += unicode::next_char(text, pos);
    EXPECT_EQ(decoded, U"aé€😀\uFFFD");
    std::string encoded;
    for (char32_t c : decoded)
        unicode::append_utf8(encoded, c);
    // The round trip returns the same bytes except at the end, where the cut-off E2 82 was decoded
    // as one U+FFFD and is now written as EF BF BD.
    EXPECT_EQ(encoded, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd");
}
