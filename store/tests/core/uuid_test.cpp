/*
 * Pins down the text side of Uuid: the spellings that parse accepts, the wording and precedence of
 * its errors, the bits that v4 sets and the one form that is_hyphenated admits. Uuid::parse
 * returns a variant holding either a Uuid or a ParseError. The helper parse_error folds both
 * outcomes into one string, so an input that is wrongly accepted shows up as a readable mismatch.
 */
#include <gtest/gtest.h>

#include <set>

#include "orvalt/core/uuid.hpp"

using orvalt::Uuid;

namespace {

std::string parse_error(std::string_view text)
{
    auto result = Uuid::parse(text);
    // get_if gives null when the variant holds a Uuid, so the std::get on the success path cannot
    // throw.
    if (auto const* error = std::get_if<Uuid::ParseError>(&result))
        return error->reason;
    return "parsed as " + std::get<Uuid>(result).to_string();
}

}

TEST(Uuid, AcceptedFormsAreWrittenBackCanonical)
{
    auto const canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    std::string_view const forms[] = {
        "67e55044-10b1-426f-9247-bb680e5fe0c8",
        "67E55044-10B1-426F-9247-BB680E5FE0C8",
        "67e5504410b1426f9247bb680e5fe0c8",
        "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
        "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
        "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8",
    };
    for (auto form : forms) {
        SCOPED_TRACE(form);
        auto result = Uuid::parse(form);
        // Must be an ASSERT: it leaves the test before the std::get below, which would throw on a
        // variant that holds a ParseError.
        ASSERT_TRUE(std::holds_alternative<Uuid>(result)) << parse_error(form);
        EXPECT_EQ(std::get<Uuid>(result).to_string(), canonical);
    }
    EXPECT_EQ(Uuid().to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ErrorTextsFollowTheirOrder)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Character positions start at 1 and count from the start of the whole input, prefix included:
    // after the 9 bytes of `urn:uuid:`, the 36th character is reported at 45. Group numbers start
    // at 0. Braces and prefix are taken off only when complete, so a lone `{` is itself the stray
    // character. Without hyphens a bare text is judged by length, while a wrapped one is judged by
    // its group count.
    Case const cases[] = {
        { "", "invalid length: expected length 32 for simple format, found 0" },
        { "abc", "invalid length: expected length 32 for simple format, found 3" },
        { "67e5504410b1426f9247bb680e5fe0c8a", "invalid length: expected length 32 for simple format, found 33" },
        // A stray character is reported before any length or group fault.
        { "zz", "invalid character: found `z` at 1" },
        { "67e55044-10b1-426f-9247-bb680e5fe0cg", "invalid character: found `g` at 36" },
        { "{67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `{` at 1" },
        { "{67e55044-10b1-426f-9247-bb680e5fe0cx}", "invalid character: found `x` at 37" },
        { "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0cx", "invalid character: found `x` at 45" },
        { "urn:uuix:67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `u` at 1" },
        { " 67e5504410b1426f9247bb680e5fe0c8", "invalid character: found ` ` at 1" },
        // Positions count bytes; a non-ASCII character is quoted whole.
        { "67e5\xc3\xa9-x", "invalid character: found `\xc3\xa9` at 5" },
        { "\xc3\xa9\xc3\xa9x", "invalid character: found `\xc3\xa9` at 1" },
        { "ab-cd", "invalid group count: expected 5, found 2" },
        { "67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6" },
        { "{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1" },
        { "urn:uuid:67e5504410b1426f9247bb680e5fe0c8", "invalid group count: expected 5, found 1" },
        { "{}", "invalid group count: expected 5, found 1" },
        { "67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7" },
        { "67e55044-10b1-426f-92470-bb680e5fe0c", "invalid group length in group 3: expected 4, found 5" },
        { "67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 11" },
        { "----", "invalid group length in group 0: expected 8, found 0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.error);
    }
}

TEST(Uuid, V4CarriesVersionAndVariantAndDiffers)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 64; ++i) {
        auto id = Uuid::v4();
        // The high four bits of byte 6 hold the version; the top two bits of byte 8 hold the
        // variant, binary 10, hence 2 after the shift.
        EXPECT_EQ(id.bytes()[6] >> 4, 4);
        EXPECT_EQ(id.bytes()[8] >> 6, 2);
        auto text = id.to_string();
        EXPECT_TRUE(Uuid::is_hyphenated(text));
        EXPECT_EQ(std::get<Uuid>(Uuid::parse(text)), id);
        seen.insert(id);
    }
    // A set drops duplicates, so one repeated id would leave fewer than 64 entries.
    EXPECT_EQ(seen.size(), 64u);
}

// Narrower than parse: upper case passes, but the compact and braced forms that parse accepts do
// not. The last text also has 36 characters and four hyphens, yet its first group has 7 digits and
// its second 5, so length alone must not decide.
TEST(Uuid, IsHyphenatedOnlyForThe36CharacterForm)
{
    EXPECT_TRUE(Uuid::is_hyphenated("67E55044-10B1-426F-9247-BB680E5FE0C8"));
    EXPECT_FALSE(Uuid::is_hyphenated("67e5504410b1426f9247bb680e5fe0c8"));
    EXPECT_FALSE(Uuid::is_hyphenated("{67e55044-10b1-426f-9247-bb680e5fe0c8}"));
    EXPECT_FALSE(Uuid::is_hyphenated("67e55044-10b1-426f-9247-bb680e5fe0cg"));
    EXPECT_FALSE(Uuid::is_hyphenated("67e5504-410b1-426f-9247-bb680e5fe0c8"));
}
