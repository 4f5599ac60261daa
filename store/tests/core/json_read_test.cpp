/*
 * Pins down which texts the JSON reader accepts and how it explains a refusal. A result carries
 * either a value or an error text, and the unordered and ordered readers must agree on what they
 * accept. Duplicate keys are refused on request, while nesting has a limit by default that the
 * options can change. The last test fixes the kind names that other messages are built from.
 */
#include <gtest/gtest.h>

#include <string>

#include "orvalt/core/json_text.hpp"

using namespace std::string_literals;
namespace json = orvalt::json;

TEST(JsonRead, RefusesWhatTheStrictReaderMustRefuse)
{
    struct Case {
        std::string text;
        bool accepted;
        // Rows that are accepted leave this empty; every string starts with the empty string, so
        // the prefix check below holds for them too.
        std::string_view error_start = {};
    };
    Case const cases[] = {
        { " \t\r\n{\"a\":1} \r\n", true },
        { "\xef\xbb\xbf{}", false, "byte-order mark" },
        { " \xef\xbb\xbf{}", false, "parse error" },
        { "{} x", false, "parse error" },
        { "{}{}", false, "parse error" },
        { "", false, "parse error" },
        { "   ", false, "parse error" },
        { "\v1", false, "parse error" },
        { "[1] // c", false, "parse error" },
        { "[\"\xc3\"]", false, "input is not valid UTF-8" },
        { "[1]\xff", false, "input is not valid UTF-8" },
        { "\"\\ud800\"", false, "parse error" },
        { "1E400", false, "number overflow" },
        { "\"\xc3\xa9\\u00e9\"", true },
        { "\"a\\u0000b\"", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = json::read(c.text);
        EXPECT_EQ(result.value.has_value(), c.accepted) << result.error;
        EXPECT_EQ(result.error.empty(), c.accepted);
        EXPECT_TRUE(result.error.starts_with(c.error_start)) << result.error;
        EXPECT_EQ(json::read_ordered(c.text).value.has_value(), c.accepted);
    }
}

// With the default options the last of the repeated keys wins, so label reads "y". With the strict
// option the error names the repeated key, also when it sits deep inside arrays and objects.
TEST(JsonRead, DuplicateKeysAreRefusedOnlyWhenAsked)
{
    json::ReadOptions const strict { .reject_duplicate_keys = true };
    auto nested = R"({"profiles":[{"label":"x","label":"y"}]})"s;

    auto lenient = json::read(nested);
    ASSERT_TRUE(lenient);
    EXPECT_EQ((*lenient.value)["profiles"][0]["label"], "y");

    EXPECT_EQ(json::read(nested, strict).error, "duplicate field `label`");
    EXPECT_EQ(json::read_ordered(R"({"a":1,"b":{},"a":2})", strict).error, "duplicate field `a`");
    // The same key in sibling or nested objects is no repeat.
    EXPECT_TRUE(json::read(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", strict));
    // A key-like text inside a string value is just text.
    EXPECT_TRUE(json::read(R"({"a":"\"a\":1","b":1})", strict));
}

TEST(JsonRead, NestingDeeperThanTheLimitIsRefused)
{
    // Builds `depth` opening brackets followed by as many closing ones, so nest(2, '[', ']') is
    // "[[]]".
    auto nest = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    // The limit itself is allowed: 128 levels pass and 129 fail.
    EXPECT_TRUE(json::read(nest(128, '[', ']')));
    auto too_deep = json::read(nest(129, '[', ']'));
    EXPECT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error, "nesting deeper than 128 levels");
    // Far deeper input must end in a refusal too and not exhaust the stack, even when the brackets
    // are never closed.
    EXPECT_FALSE(json::read(nest(200'000, '[', ']')));
    EXPECT_FALSE(json::read_ordered(std::string(200'000, '[')));

    // Objects count as levels just like arrays: this makes 129 nested objects around the number 1,
    // one more than allowed.
    std::string objects;
    for (int i = 0; i < 129; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(129, '}');
    EXPECT_FALSE(json::read(objects));

    // Brackets inside strings do not count, escaped quotes included.
    EXPECT_TRUE(json::read("[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]"));
    EXPECT_TRUE(json::read(nest(5, '[', ']'), { .max_depth = 5 }));
    EXPECT_FALSE(json::read(nest(6, '[', ']'), { .max_depth = 5 }));
}

TEST(JsonRead, KindNames)
{
    auto value = json::read(R"([null,true,1,-1,1.5,"s",[],{}])").value.value();
    std::string names;
    for (auto const& item : value)
        names += json::kind_name(item) + "|";
    EXPECT_EQ(names, "null|a boolean|a number|a number|a number|a string|an array|an object|");
    // The ordered kind of value shares the same names.
    EXPECT_EQ(json::kind_name(json::Ordered::object()), "an object");
}
