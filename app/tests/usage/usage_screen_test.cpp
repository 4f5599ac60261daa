/*
 * Tests how the text of a usage screen becomes sections with a percent, a reset text and an amount
 * spent. Each case goes through the whole path: escape sequences are stripped, the plain text is
 * parsed, and the sections are written as JSON and compared as text. A section's text ends at the
 * next heading or at a stop text, and a value that cannot be read becomes null without dropping
 * the section.
 */
#include "orvalt/usage/usage_screen.hpp"

#include <gtest/gtest.h>

namespace orvalt::usage {
namespace {

std::string sections_json(std::string_view raw_screen)
{
    json::Value list = json::Value::array();
    for (auto const& section : parse_usage_screen(strip_ansi(raw_screen)))
        list.push_back(to_json(section));
    return json::write_compact(list);
}

// Builds the expected JSON with its keys in sorted order. The title gets its quotes here, but the
// other values are inserted raw, so callers pass null, a number or a text with its quotes
// included.
std::string section(std::string_view title, std::string_view percent, std::string_view resets, std::string_view spent)
{
    return "{\"percent\":" + std::string(percent) + ",\"resets\":" + std::string(resets) + ",\"spent\":" + std::string(spent) + ",\"title\":\"" + std::string(title) + "\"}";
}

// The raw text is a view, so a screen built at run time has to be kept in a variable until run
// returns.
struct Case {
    std::string_view name;
    std::string_view raw;
    std::string expected;
};

void run(std::initializer_list<Case> cases)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(sections_json(c.raw), c.expected);
    }
}

TEST(UsageScreen, FindsTheSectionsInTableOrder)
{
    // Stripping a cursor move leaves no blank, so headings are also found in joined form, as in
    // "Currentsession"; where both forms occur, the spaced one wins and its 3% is used, not the
    // 9%. The second week heading is no section of its own but ends the first, so 45 counts and 12
    // is ignored. In the stop-text case 99%, 40% and $9 all lie behind a stop text and are not
    // read.
    run({
        { "empty", "", "[]" },
        { "no heading", "50% used\r\nResets never\r\n$3 spent", "[]" },
        { "lines joined", "\x1b[1mCurrent session\x1b[22m\r\n\r\n   \x1b[32m3%\x1b[0m used\r\n",
            "[" + section("Current session", "3", "null", "null") + "]" },
        { "joined by a cursor move", "\x1b[1mCurrent\x1b[1Csession\x1b[22m\r\n3%\x1b[1Cused",
            "[" + section("Current session", "3", "null", "null") + "]" },
        { "spaced form wins", "Currentsession 9%\r\nCurrent session 3%",
            "[" + section("Current session", "3", "null", "null") + "]" },
        { "screen order does not matter", "Extra usage\r\n$1.00 spent\r\nCurrent session\r\n5% used",
            "[" + section("Current session", "5", "null", "null") + "," + section("Extra usage", "null", "null", "\"$1.00 spent\"") + "]" },
        { "second week heading ends the first",
            "Current week (all models)\r\n45% used\r\nResets Oct 1 \u00b7\r\nCurrent week (Sonnet only)\r\n12% used",
            "[" + section("Current week", "45", "\"Oct 1\"", "null") + "]" },
        { "stop texts", "Current session 5% Scanning 99%\nCurrent week Last 24h 40%\nExtra usage What'scontributing $9 spent",
            "[" + section("Current session", "5", "null", "null") + "," + section("Current week", "null", "null", "null") + ","
                + section("Extra usage", "null", "null", "null") + "]" },
    });
}

TEST(UsageScreen, ReadsThePercentRightBeforeTheFirstSign)
{
    run({
        { "blank before sign", "Current session 45 % used", "[" + section("Current session", "null", "null", "null") + "]" },
        { "leading zeros", "Current session 045%", "[" + section("Current session", "45", "null", "null") + "]" },
        { "largest", "Current session 4294967295%", "[" + section("Current session", "4294967295", "null", "null") + "]" },
        { "too large", "Current session 4294967296%", "[" + section("Current session", "null", "null", "null") + "]" },
        { "first counts", "Current session 12% now, 40% later", "[" + section("Current session", "12", "null", "null") + "]" },
        { "glued to a bar", "Current session \u2588\u25913%", "[" + section("Current session", "3", "null", "null") + "]" },
    });
}

TEST(UsageScreen, ReadsTheResetText)
{
    // The 59 letters are followed by an accented one that fills bytes 60 and 61. The expected text
    // stops before it, so a long text is cut without leaving half a character.
    std::string long_text = "Current session Resets " + std::string(59, 'a') + "\u00e9bbb";
    // The word before the time may lack a letter or have one too many, and a no-break space
    // separates like a blank. A closing middle dot is trimmed; if nothing else is left, the reset
    // is null. End markers are tried in list order and not by position, which is why "5pm Extra
    // credit" runs on until "Currently".
    run({
        { "at the end", "Current session\r\n\x1b[2mResets 9pm (Europe/Rome)\x1b[22m\r\n",
            "[" + section("Current session", "null", "\"9pm (Europe/Rome)\"", "null") + "]" },
        { "short word", "Current session Reses 9pm", "[" + section("Current session", "null", "\"9pm\"", "null") + "]" },
        { "extra s", "Current session Resetss 9pm", "[" + section("Current session", "null", "\"9pm\"", "null") + "]" },
        { "no-break space", "Current session Resets\u00a09pm", "[" + section("Current session", "null", "\"9pm\"", "null") + "]" },
        { "middle dot before a stop text", "Current week\r\nResets Oct 1 \u00b7\r\nWhat's contributing",
            "[" + section("Current week", "null", "\"Oct 1\"", "null") + "]" },
        // "Current" is tried first and wins although "Extra" comes earlier.
        { "marker list order", "Current session Resets 5pm Extra credit Currently 2",
            "[" + section("Current session", "null", "\"5pm Extra credit\"", "null") + "]" },
        { "marker Esc", "Current session Resets 4am \x1b[2mEsc to cancel", "[" + section("Current session", "null", "\"4am\"", "null") + "]" },
        { "only a dot", "Current session 5% Resets \u00b7", "[" + section("Current session", "5", "null", "null") + "]" },
        { "cut on a character boundary", long_text,
            "[" + section("Current session", "null", "\"" + std::string(59, 'a') + "\"", "null") + "]" },
    });
}

TEST(UsageScreen, ReadsTheAmountSpentForExtraUsageOnly)
{
    // The dollar sign and 28 ones make 29 bytes, and the euro sign fills the next three. It is
    // dropped whole, along with the 9 behind it.
    std::string long_amount = "Extra usage $" + std::string(28, '1') + "\u20ac9";
    // The amount runs from the first dollar sign through the word "spent", which keeps the dot and
    // the reset text out of it. Without that word it runs to the end of the section.
    run({
        { "spent and reset", "Extra usage\r\n\x1b[33m$12.34 / $50.00 spent\x1b[39m \u00b7 Resets Nov 1",
            "[" + section("Extra usage", "null", "\"Nov 1\"", "\"$12.34 / $50.00 spent\"") + "]" },
        { "joined heading", "Extra\x1b[1Cusage $12.34 spent", "[" + section("Extra usage", "null", "null", "\"$12.34 spent\"") + "]" },
        { "no spent word", "Extra usage $5.00 of $20.00", "[" + section("Extra usage", "null", "null", "\"$5.00 of $20.00\"") + "]" },
        { "cut on a character boundary", long_amount,
            "[" + section("Extra usage", "null", "null", "\"$" + std::string(28, '1') + "\"") + "]" },
        { "dollar in another section", "Current week $3 spent", "[" + section("Current week", "null", "null", "null") + "]" },
    });
}

TEST(UsageScreen, ReportIsWrittenWithSortedKeys)
{
    // Title is set first but written last.
    UsageReport report { { { .title = "Current session", .percent = 3, .resets = "9pm", .spent = std::nullopt } } };
    EXPECT_EQ(json::write_compact(to_json(report)), "{\"sections\":[{\"percent\":3,\"resets\":\"9pm\",\"spent\":null,\"title\":\"Current session\"}]}");
    // An empty report still has its sections key, with an empty array.
    EXPECT_EQ(json::write_compact(to_json(UsageReport {})), "{\"sections\":[]}");
}

}
}
