/*
 * Checks, with tables of short inputs, the helpers that prepare agent text for marker parsing:
 * cleaning and recognising a line, naming a waiting phase, putting markers on lines of their own,
 * and cutting text into lines, plan steps, list items and step numbers. They are plain functions
 * tested one at a time, except that the marker check is given the normalised line, as it expects
 * no decoration. Many rows differ from a neighbour by a single character, which shows exactly
 * where a rule ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvalt/protocol/marker_lines.hpp"

namespace orvalt::protocol {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MarkerLines, NormalisesAndRecognisesMarkerLines)
{
    struct Case {
        std::string_view line;
        std::string_view normalized;
        bool is_marker;
    };
    // A section marker needs its colon to end the line or be followed by a space, so a tab or a
    // letter there fails. STEP_COMPLETE: must have something after that space.
    // AWAITING_CONFIRMATION is matched as a prefix, which lets even AWAITING_CONFIRMATIONS
    // through, while the other waiting points must be the whole line.
    Case const cases[] = {
        { "ANALYSIS:", "ANALYSIS:", true },
        { "## **ANALYSIS:**", "ANALYSIS:", true },
        { "* ANALYSIS:", "ANALYSIS:", true },
        { "### ****PLAN: 1. a****  ", "PLAN: 1. a", true },
        { "\u00a0QUESTIONS:\u00a0", "QUESTIONS:", true },
        // The closing "**" glued to the colon keeps the line from being a marker.
        { "**ANALYSIS:** text", "ANALYSIS:** text", false },
        { "ANALYSIS: *", "ANALYSIS: *", true },
        { "ANALYSIS:\tx", "ANALYSIS:\tx", false },
        { "ANALYSIS:x", "ANALYSIS:x", false },
        { "analysis:", "analysis:", false },
        { "CLOSING: bye", "CLOSING: bye", true },
        { "STEP_COMPLETE:", "STEP_COMPLETE:", false },
        { "STEP_COMPLETE: 3 did x", "STEP_COMPLETE: 3 did x", true },
        { "STEP_COMPLETE:3", "STEP_COMPLETE:3", false },
        { "AWAITING_ANSWERS", "AWAITING_ANSWERS", true },
        { "AWAITING_ANSWERS please", "AWAITING_ANSWERS please", false },
        { "AWAITING_APPROVAL", "AWAITING_APPROVAL", true },
        { "AWAITING_CONFIRMATION now", "AWAITING_CONFIRMATION now", true },
        { "AWAITING_CONFIRMATIONS", "AWAITING_CONFIRMATIONS", true },
        { "AWAITING_CLOSE.", "AWAITING_CLOSE.", false },
        { "# heading", "heading", false },
        { "***", "", false },
        { "", "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(normalize_line(c.line), c.normalized);
        EXPECT_EQ(is_marker_line(normalize_line(c.line)), c.is_marker);
    }
}

// A line that is no waiting point gives nullopt; the comparison is case-sensitive, and the phase
// is the bare marker in lower case, without any text that follows.
TEST(MarkerLines, NamesThePhaseOfAWaitingPoint)
{
    EXPECT_EQ(phase_of("AWAITING_ANSWERS"), "awaiting_answers");
    EXPECT_EQ(phase_of("AWAITING_APPROVAL"), "awaiting_approval");
    EXPECT_EQ(phase_of("AWAITING_CONFIRMATION, please"), "awaiting_confirmation");
    EXPECT_EQ(phase_of("AWAITING_CLOSE"), "awaiting_close");
    EXPECT_EQ(phase_of("AWAITING_CLOSE now"), std::nullopt);
    EXPECT_EQ(phase_of("awaiting_close"), std::nullopt);
}

// The space right before a marker is replaced by a line feed, so after two spaces the first one
// stays at the end of the line above. A tab or asterisks in that place cause no move, and prose
// that merely mentions a marker is split as well.
TEST(MarkerLines, MovesMarkersThatFollowOneBlank)
{
    struct Case {
        std::string_view text;
        std::string_view moved;
    };
    Case const cases[] = {
        { "Sure. PLAN: 1. a 2. b", "Sure.\nPLAN: 1. a 2. b" },
        { "see the PLAN: below", "see the\nPLAN: below" },
        { "a  ANALYSIS: b", "a \nANALYSIS: b" },
        { "x\tANALYSIS: y", "x\tANALYSIS: y" },
        { "done STEP_COMPLETE: 1 ok AWAITING_CONFIRMATION", "done\nSTEP_COMPLETE: 1 ok\nAWAITING_CONFIRMATION" },
        { "a REPORT: b REPORT: c", "a\nREPORT: b\nREPORT: c" },
        { "**PLAN:**", "**PLAN:**" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(move_mid_line_markers(c.text), c.moved);
    }
}

// A line feed ends a line rather than separating two, so "a\n\nb\n\n" gives four lines and an
// empty text none. One carriage return is removed, and just before a line feed, so the final "b\r"
// keeps its own.
TEST(MarkerLines, SplitsLinesAtLineFeeds)
{
    EXPECT_THAT(split_lines(""), IsEmpty());
    EXPECT_THAT(split_lines("a\r\nb\n"), ElementsAre("a", "b"));
    EXPECT_THAT(split_lines("a\n\nb\n\n"), ElementsAre("a", "", "b", ""));
    EXPECT_THAT(split_lines("a\r\r\nb\r"), ElementsAre("a\r", "b\r"));
    EXPECT_THAT(split_lines("\n"), ElementsAre(""));
}

// Numbers are searched for one at a time, each after the place of the last. Pieces are trimmed,
// and empty ones are dropped.
TEST(MarkerLines, SplitsAPlanAtItsNumbersInSequence)
{
    EXPECT_THAT(split_plan_rest("1. a 2. b 3. c"), ElementsAre("1. a", "2. b", "3. c"));
    // Without " 2. " nothing is split, whatever other numbers follow.
    EXPECT_THAT(split_plan_rest("1. a 3. c"), ElementsAre("1. a 3. c"));
    // While 3 is wanted, " 4. " is passed over; once 3 is found, no 4 follows it.
    EXPECT_THAT(split_plan_rest("1. a 2. b 4. d 3. c"), ElementsAre("1. a", "2. b 4. d", "3. c"));
    // The first " 2. " makes the cut. From there 3 is wanted, so the second 2 stays as text.
    EXPECT_THAT(split_plan_rest("do it 2.  2. x"), ElementsAre("do it", "2.  2. x"));
    EXPECT_THAT(split_plan_rest(" 2. b"), ElementsAre("2. b"));
    EXPECT_THAT(split_plan_rest("1. a 2. b 3. c 4. d 5. e 6. f 7. g 8. h 9. i 10. j 11. k").back(), "11. k");
    EXPECT_THAT(split_plan_rest("   "), IsEmpty());
}

TEST(MarkerLines, ExtractsListItems)
{
    // Leading "- " prefixes go before the rest is trimmed: "- - word" loses both, while the
    // indented item still starts with a blank at that point and keeps its dash. What is then empty
    // or "---" is left out.
    EXPECT_THAT(extract_list_items({ "- Which DB?", "- - word", "---", "- ---", "", "   ", "1. numbered",
                    "  - indented", "* star", "-no blank", "- \u00a0padded " }),
        ElementsAre("Which DB?", "word", "1. numbered", "- indented", "* star", "-no blank", "padded"));
}

// Zero stands for a number that can't be read. The whole part must be digits after at most one
// plus sign and fit 32 bits, so 4294967295 is the largest accepted.
TEST(MarkerLines, ReadsStepNumbers)
{
    struct Case {
        std::string_view part;
        std::uint32_t number;
    };
    Case const cases[] = {
        // clang-format off
        { "3", 3 }, { "+7", 7 }, { "007", 7 }, { "4294967295", 4294967295u }, { "4294967296", 0 },
        { "3:", 0 }, { "three", 0 }, { "", 0 }, { "+", 0 }, { "-1", 0 }, { "++1", 0 }, { "1.5", 0 },
        // clang-format on
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(read_step_number(c.part), c.number);
    }
}

}
}
