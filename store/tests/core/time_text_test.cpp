/*
 * Checks the conversion between instants with nanosecond precision and their text forms: to_json
 * ends in Z, to_db ends in +00:00, and parse reads both. The tables cover the length of the
 * fraction, offsets, malformed texts and the limits of the representable range. A parse result
 * holds either a value or an error text, so the tests look at the value first and treat the error
 * as the explanation.
 */
#include <gtest/gtest.h>

#include "orvalt/core/time_text.hpp"

using namespace std::chrono;
namespace time_text = orvalt::time_text;

namespace {

// 2025-03-04T05:06:07Z plus `nanos`.
orvalt::Instant instant(long long nanos)
{
    return sys_days(year(2025) / March / 4) + hours(5) + minutes(6) + seconds(7) + nanoseconds(nanos);
}

}

TEST(TimeText, FractionHasNoThreeSixOrNineDigits)
{
    struct Case {
        long long nanos;
        std::string_view json;
    };
    // The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 120,000,000 ns is
    // .120, while 123,456,700 ns needs all nine because 700 ns do not fit into microseconds.
    Case const cases[] = {
        { 0, "2025-03-04T05:06:07Z" },
        { 120'000'000, "2025-03-04T05:06:07.120Z" },
        { 1'000'000, "2025-03-04T05:06:07.001Z" },
        { 123'456'000, "2025-03-04T05:06:07.123456Z" },
        { 123'456'700, "2025-03-04T05:06:07.123456700Z" },
        { 1, "2025-03-04T05:06:07.000000001Z" },
        { 999'999'999, "2025-03-04T05:06:07.999999999Z" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(time_text::to_json(instant(c.nanos)), c.json);
        // The database form is the JSON form with its final Z replaced by +00:00; the fraction is
        // the same.
        auto db = std::string(c.json.substr(0, c.json.size() - 1)) + "+00:00";
        EXPECT_EQ(time_text::to_db(instant(c.nanos)), db);
        EXPECT_EQ(time_text::parse(c.json).value, instant(c.nanos));
        EXPECT_EQ(time_text::parse(db).value, instant(c.nanos));
    }
    EXPECT_EQ(time_text::to_json(sys_days(year(1970) / January / 1)), "1970-01-01T00:00:00Z");
}

TEST(TimeText, AnyOffsetIsReadAsUtc)
{
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    // The offset is subtracted to reach UTC: 07:06:07+02:00 is 05:06:07, and 00:36:07 at -04:30 is
    // 05:06:07 as well. The subtraction may cross into the previous year. Lower-case t and z are
    // read too, and a fraction of any length up to nine digits is padded when written, so .12
    // becomes .120.
    Case const cases[] = {
        { "2025-03-04T07:06:07+02:00", "2025-03-04T05:06:07Z" },
        { "2025-03-04T00:36:07.123456700-04:30", "2025-03-04T05:06:07.123456700Z" },
        { "2025-03-04t05:06:07.12z", "2025-03-04T05:06:07.120Z" },
        { "2025-01-01T01:00:00+02:00", "2024-12-31T23:00:00Z" },
        { "2024-02-29T23:59:59.5-00:00", "2024-02-29T23:59:59.500Z" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = time_text::parse(c.text);
        // Stops the test here on a failed parse, because the next line dereferences the value.
        ASSERT_TRUE(parsed.value) << parsed.error;
        EXPECT_EQ(time_text::to_json(*parsed.value), c.json);
    }
}

TEST(TimeText, MalformedTextsAreRefusedWithAReason)
{
    // Mostly one departure each from a good text: a blank for the T, a one-digit month, a dot
    // without digits, ten fraction digits, an offset without its colon. Others have the right
    // shape but impossible numbers, such as 29 February in 2025, which is no leap year, or second
    // 60.
    std::string_view const bad[] = {
        "",
        "2025-03-04",
        "2025-03-04T05:06:07",
        "2025-03-04 05:06:07Z",
        "2025-3-04T05:06:07Z",
        "2025-03-04T05:06:07.Z",
        "2025-03-04T05:06:07.1234567891Z",
        "2025-03-04T05:06:07+0200",
        "2025-03-04T05:06:07+24:00",
        "2025-03-04T05:06:07Z ",
        "2025-02-29T05:06:07Z",
        "2025-13-01T05:06:07Z",
        "2025-03-04T24:00:00Z",
        "2025-03-04T05:60:00Z",
        "2025-03-04T05:06:60Z",
        "2025-03-04T05:06:07UTC",
        "+2025-03-04T05:06:07Z",
    };
    for (auto text : bad) {
        SCOPED_TRACE(text);
        auto parsed = time_text::parse(text);
        EXPECT_FALSE(parsed.value);
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(TimeText, NowKeepsNanosecondsThroughARoundTrip)
{
    // The clock's value is not known beforehand, so the check is that both text forms bring back
    // the same instant.
    auto moment = orvalt::now();
    EXPECT_EQ(time_text::parse(time_text::to_json(moment)).value, moment);
    EXPECT_EQ(time_text::parse(time_text::to_db(moment)).value, moment);
}

// A 64-bit count of nanoseconds holds 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z; a text past either end must be refused, not
// wrapped into some other year, and both ends must come back unchanged.
TEST(TimeText, TimesOutsideTheNanosecondRangeAreRefused)
{
    struct Case {
        std::string_view text;
        std::string_view json; // empty: refused
    };
    // The pairs lie one nanosecond or one second on either side of each end. The lower end is
    // -9223372037 s plus 145224192 ns; its whole seconds alone, turned into nanoseconds, already
    // fall below the 64-bit minimum although the sum fits. The offset rows show that the range
    // applies to the UTC time: 00:12:43.145224192+00:01 is a minute too early, while
    // 01:12:43.145224192+01:00 is exactly the lower end.
    Case const cases[] = {
        { "1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224192Z" },
        { "2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775807Z" },
        { "1677-09-21T00:12:43.145224191Z", "" },
        { "2262-04-11T23:47:16.854775808Z", "" },
        { "1677-09-21T00:12:42.145224192Z", "" },
        { "2262-04-11T23:47:17.854775807Z", "" },
        { "1677-09-21T00:12:44Z", "1677-09-21T00:12:44Z" },
        { "2262-04-11T23:47:16Z", "2262-04-11T23:47:16Z" },
        { "0000-01-01T00:00:00Z", "" },
        { "0000-03-01T00:00:00.000000001+23:59", "" },
        { "1013-01-01T00:00:00.123Z", "" },
        { "9999-12-31T23:59:59Z", "" },
        { "9999-12-31T23:59:59.999999999-23:59", "" },
        // The offset alone carries the time over an end, or back inside.
        { "1677-09-21T00:12:43.145224192+00:01", "" },
        { "1677-09-21T01:12:43.145224192+01:00", "1677-09-21T00:12:43.145224192Z" },
        { "1677-09-20T23:12:43.145224192-01:00", "1677-09-21T00:12:43.145224192Z" },
        { "2262-04-11T22:47:16.854775808-01:00", "" },
        { "2262-04-12T00:47:16.854775807+01:00", "2262-04-11T23:47:16.854775807Z" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = time_text::parse(c.text);
        if (c.json.empty()) {
            // The streamed part is evaluated only when the check fails, which means that there is
            // a value to dereference.
            EXPECT_FALSE(parsed.value) << time_text::to_json(*parsed.value);
            // The reason must mention the range, so that a refusal for bad syntax cannot pass for
            // this one.
            EXPECT_NE(parsed.error.find("out of range"), std::string::npos) << parsed.error;
            continue;
        }
        ASSERT_TRUE(parsed.value) << parsed.error;
        EXPECT_EQ(time_text::to_json(*parsed.value), c.json);
        EXPECT_EQ(time_text::parse(time_text::to_db(*parsed.value)).value, parsed.value);
    }
    // The smallest and largest instants must also be writable without starting from a text.
    EXPECT_EQ(time_text::to_json(orvalt::Instant::min()), "1677-09-21T00:12:43.145224192Z");
    EXPECT_EQ(time_text::to_json(orvalt::Instant::max()), "2262-04-11T23:47:16.854775807Z");
}
