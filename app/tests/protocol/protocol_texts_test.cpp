/*
 * Pins the fixed protocol texts byte for byte and checks how they are put together. Each text is
 * compared with a golden file and with a size and line count written here, so editing a text and
 * its golden file together still fails until the numbers follow. The later tests check where the
 * parts meet: prompt with step-by-step text, reminder with user prompt, and the language line's
 * fallback.
 */
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvalt/protocol/protocol_texts.hpp"
#include "orvalt/core/unicode.hpp"
#include "testkit/files.hpp"

namespace orvalt::protocol {
namespace {

std::string read_golden(std::string const& name) { return testkit::read_file(std::string(PROTOCOL_GOLDEN_DIR) + "/" + name); }

// The pieces are views into text, so text must outlive them. Splitting at n LFs gives n + 1
// pieces: "a\n" gives "a" and "", and empty input gives one empty piece.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(ProtocolTexts, MatchTheirGoldenBytes)
{
    struct Case {
        std::string_view text;
        std::string golden;
        std::size_t bytes;
        std::size_t lines; // pieces between LFs, so a final LF adds an empty one
    };
    Case const cases[] = {
        { protocol_prompt(), "protocol_prompt.txt", 2327, 53 },
        { step_by_step_text(), "step_by_step.txt", 398, 7 },
        { reminder_wrapper(), "reminder_wrapper.txt", 471, 10 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.golden);
        EXPECT_EQ(c.text.size(), c.bytes);
        EXPECT_EQ(c.text, read_golden(c.golden));
        auto lines = lines_of(c.text);
        EXPECT_EQ(lines.size(), c.lines);
        // Catches a CRLF checkout or trailing blanks and names the line at fault, which the
        // whole-text comparison above does not.
        for (auto line : lines) {
            EXPECT_EQ(line.find('\r'), std::string_view::npos) << line;
            EXPECT_FALSE(line.ends_with(' ')) << line;
        }
        // Only the em dash and the arrow lie outside ASCII.
        std::size_t pos = 0;
        // The loop ends because next_char moves pos past the character it returns.
        while (pos < c.text.size()) {
            auto character = unicode::next_char(c.text, pos);
            EXPECT_TRUE(character < 0x80 || character == U'\u2014' || character == U'\u2192') << "U+" << std::hex << static_cast<std::uint32_t>(character);
        }
    }
}

TEST(ProtocolTexts, FrameTheProtocolPromptAsStated)
{
    auto lines = lines_of(protocol_prompt());
    EXPECT_EQ(lines.front(), "You are operating within the Orvalt protocol. You MUST structure every response using the exact markers below \u2014 no exceptions, no deviations.");
    EXPECT_EQ(lines[5], "   ANALYSIS:");
    EXPECT_EQ(lines[13], "   Then STOP and wait for the user's reply before continuing.");
    EXPECT_EQ(lines[51], "- Minimum flow for non-task responses (no plan needed): ANALYSIS: \u2192 CLOSING: \u2192 AWAITING_CLOSE");
    EXPECT_EQ(lines.back(), "- NEVER use ## headers, **bold labels**, or any markdown structure as a substitute for the markers above.");
    // The protocol never asks for AWAITING_APPROVAL, although the tracker knows it.
    EXPECT_EQ(protocol_prompt().find("AWAITING_APPROVAL"), std::string_view::npos);
    EXPECT_EQ(step_by_step_text().find("AWAITING_APPROVAL"), std::string_view::npos);
    EXPECT_EQ(reminder_wrapper().find("AWAITING_APPROVAL"), std::string_view::npos);
}

TEST(ProtocolTexts, JoinTheStepByStepTextOnlyWhenAsked)
{
    EXPECT_EQ(protocol_system_prompt(StepByStep::No), protocol_prompt());

    auto joined = protocol_system_prompt(StepByStep::Yes);
    // One LF joins the texts: 2327 + 1 + 398 = 2726 bytes. That LF adds no empty piece, so 53 + 7
    // = 60 lines, with the prompt's last at index 52 and the mode's heading at 53.
    EXPECT_EQ(joined.size(), 2726u);
    auto lines = lines_of(joined);
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[52], lines_of(protocol_prompt()).back());
    EXPECT_EQ(lines[53], "== STEP-BY-STEP MODE (MANDATORY) ==");
    EXPECT_EQ(lines.back(), "Ignoring this constraint will cause the session to abort.");
}

TEST(ProtocolTexts, WrapANewSessionsPromptUnchanged)
{
    auto empty = wrap_new_session_prompt("");
    EXPECT_EQ(empty, reminder_wrapper());
    EXPECT_TRUE(empty.starts_with("<orvalt>\nMANDATORY: Follow the Orvalt protocol for your ENTIRE response.\n"));
    EXPECT_TRUE(empty.ends_with("</orvalt>\n\n"));

    // Outer blanks, a closing tag, quotes, a backslash and CRLF would each show trimming or
    // escaping. The prompt is 30 bytes long, so the wrapped text must have 471 + 30 = 501.
    std::string const prompt = "  fix </orvalt> \"this\" \\ now\r\n";
    auto wrapped = wrap_new_session_prompt(prompt);
    EXPECT_EQ(wrapped.size(), 471 + prompt.size());
    EXPECT_EQ(wrapped.substr(471), prompt);
}

TEST(ProtocolTexts, NameTheLanguageAsStoredOrEnglish)
{
    struct Case {
        std::optional<std::string_view> language;
        std::string_view line;
    };
    // Blank text, even a lone no-break space, counts as absent and gives English. Other text is
    // inserted as it stands, so " Deutsch " leaves two spaces after the colon and one before the
    // full stop.
    Case const cases[] = {
        { "Italiano", "Always respond in: Italiano." },
        { " Deutsch ", "Always respond in:  Deutsch ." },
        { "fran\u00e7ais", "Always respond in: fran\u00e7ais." },
        { std::nullopt, "Always respond in: English." },
        { "", "Always respond in: English." },
        { "  \t", "Always respond in: English." },
        { "\u00a0", "Always respond in: English." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.language.value_or("(absent)"));
        EXPECT_EQ(language_line(c.language), c.line);
    }
}

}
}
