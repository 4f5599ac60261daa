/*
 * Fixes the exact text that the JSON writer produces, in compact and indented form. The tests
 * cover escaping, the layout of doubles, integers, key order, repair of invalid UTF-8 and very
 * deep values. Several of them read a text first and write it again, so reader and writer are
 * checked together.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <string>

#include "orvalt/core/json_text.hpp"

using namespace std::string_literals;
namespace json = orvalt::json;

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControlCharacters)
{
    auto sample = "\"\\\x01\x1f\x7f/\xc3\xa9\t\n\b\f\r"s + '\0';
    EXPECT_EQ(json::write_compact(json::Value(sample)),
        "\"\\\"\\\\\\u0001\\u001f\x7f/\xc3\xa9\\t\\n\\b\\f\\r\\u0000\"");
}

TEST(JsonWrite, NumbersAreShortestAndLaidOutOneWay)
{
    struct Case {
        double value;
        std::string_view text;
    };
    // Plain digits run from 1e-5 up to below 1e16, and an exponent is used outside that: 1e15 is
    // written in full, 1e16 is not. Whole doubles keep ".0" so that they read back as doubles.
    // Near 1234567890123456.7 doubles lie 0.25 apart, so .7 is stored as .75 and the shorter .8
    // reads back as the same number. NaN and infinity have no JSON form and become null.
    Case const cases[] = {
        { 0.1, "0.1" },
        { 1.5, "1.5" },
        { 2.0, "2.0" },
        { 100.0, "100.0" },
        { 1e15, "1000000000000000.0" },
        { 1234567890123456.7, "1234567890123456.8" },
        { 1e16, "1e16" },
        { 1e17, "1e17" },
        { 1.2345678901234568e17, "1.2345678901234568e17" },
        { 1.5e-7, "1.5e-7" },
        { 1e-5, "0.00001" },
        { 1.25e-5, "0.0000125" },
        { 1e-6, "1e-6" },
        { 5e-324, "5e-324" },
        { DBL_MAX, "1.7976931348623157e308" },
        { 0.30000000000000004, "0.30000000000000004" },
        { -0.0, "-0.0" },
        { -2.5e20, "-2.5e20" },
        { 123456.789, "123456.789" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::write_compact(json::Value(c.value)), c.text);
        if (c.text != "null") {
            double back = 0;
            // Parsing the expected text must give exactly the starting double, which proves that
            // no digit was lost.
            std::from_chars(c.text.data(), c.text.data() + c.text.size(), back);
            EXPECT_EQ(back, c.value) << "does not read back";
        }
    }
}

TEST(JsonWrite, IntegersStayIntegers)
{
    // The first two are the largest unsigned and the smallest signed 64-bit integer; passing
    // through a double would change the first one. A fraction or an exponent makes a number a
    // double, so 1e2 comes back as 100.0, while -0 is an integer and loses its sign.
    auto value = json::read("[18446744073709551615,-9223372036854775808,-0,3.0,1e2,1.50]").value.value();
    EXPECT_EQ(json::write_compact(value), "[18446744073709551615,-9223372036854775808,0,3.0,100.0,1.5]");
}

TEST(JsonWrite, IndentedFormSortedForValuesAndInInsertionOrderForRecords)
{
    auto const text = R"({"b":[],"a":{},"c":[1,{"é":true,"B":"x"}]})";
    // Keys are sorted by their bytes, which puts "B" (42) before "é" (C3 A9). Empty arrays and
    // objects stay on one line even in the indented form.
    EXPECT_EQ(json::write_indented(json::read(text).value.value()),
        "{\n"
        "  \"a\": {},\n"
        "  \"b\": [],\n"
        "  \"c\": [\n"
        "    1,\n"
        "    {\n"
        "      \"B\": \"x\",\n"
        "      \"\xc3\xa9\": true\n"
        "    }\n"
        "  ]\n"
        "}");
    EXPECT_EQ(json::write_compact(json::read_ordered(text).value.value()), R"({"b":[],"a":{},"c":[1,{"é":true,"B":"x"}]})");
    EXPECT_EQ(json::write_compact(json::read(text).value.value()), R"({"a":{},"b":[],"c":[1,{"B":"x","é":true}]})");
    EXPECT_EQ(json::write_indented(json::Value::array()), "[]");
    EXPECT_EQ(json::write_indented(json::Value("x")), "\"x\"");
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string input;
        std::string_view written;
    };
    // A cut-off but well-begun sequence gives one replacement, so E2 82 before x becomes a single
    // U+FFFD. Bytes that can never form a character give one each: the surrogate ED A0 80 becomes
    // three.
    Case const cases[] = {
        { "a\xc3", "\"a\xef\xbf\xbd\"" },
        { "\xe2\x82x", "\"\xef\xbf\xbdx\"" },                                           // a cut-off character is one replacement
        { "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\"" },                                 // overlong
        { "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" },                 // surrogate
        { "\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"" }, // above U+10FFFF
        { "\xef\xbf\xbd\xf0\x9f\x98\x80", "\"\xef\xbf\xbd\xf0\x9f\x98\x80\"" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(json::write_compact(json::Value(c.input)), c.written);
        // Object keys go through the same repair as string values.
        json::Value object { { c.input, 1 } };
        EXPECT_EQ(json::write_compact(object), "{" + std::string(c.written) + ":1}");
    }
}

TEST(JsonWrite, DeepValuesAreWrittenWithoutRecursion)
{
    // Builds `depth` nested arrays in a loop; the root is the first level, hence the start at 1.
    // The pointer to the innermost array stays good because its parent gets no further element.
    auto deep = [](std::size_t depth) {
        json::Value root = json::Value::array();
        json::Value* innermost = &root;
        for (std::size_t i = 1; i < depth; ++i) {
            innermost->push_back(json::Value::array());
            innermost = &innermost->back();
        }
        return root;
    };
    auto compact = json::write_compact(deep(200'000));
    EXPECT_EQ(compact, std::string(200'000, '[') + std::string(200'000, ']'));

    // The indented form of such a value grows with the square of its depth,
    // so a few thousand levels are enough to show it does not recurse.
    auto indented = json::write_indented(deep(3'000));
    EXPECT_TRUE(indented.starts_with("[\n  [\n    [\n"));
    EXPECT_TRUE(indented.ends_with("\n  ]\n]"));
}
