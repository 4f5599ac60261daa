#include "orvalt/usage/usage_screen.hpp"

#include <gtest/gtest.h>

namespace orvalt::usage {
namespace {

TEST(StripAnsi, RemovesTerminalSequencesAsTheScreenReaderExpects)
{
    struct Case {
        std::string_view raw;
        std::string_view stripped;
    };
    Case const cases[] = {
        { "", "" },
        { "\x1b[32mgreen\x1b[0m text", "green text" },
        { "\x1b[?25lhidden cursor\x1b[?25h", "hidden cursor" },
        { "\x1b[3;1HCurrent\x1b[1Cweek", "Currentweek" },
        // A control sequence runs to the first ASCII letter, so the tilde
        // does not end it and the next letter goes with it.
        { "a\x1b[2~bc", "ac" },
        { "\x1b]0;claude\x07prompt", "prompt" },
        { "\x1b]8;;https://example.invalid\x1b\\link\x1b]8;;\x1b\\", "link" },
        // A backslash inside the command's text ends it there.
        // clang-format off
        { "\x1b]0;a\\b\x07" "c", "b\x07" "c" },
        // clang-format on
        { "\x1b]0;title\u009cafter", "after" },
        { "\x1b(B\x1b[mplain", "(Bplain" },
        { "\x1b\x1b[1mX", "X" },
        { "caf\u00e9 \x1b[1m\u00fcber\x1b[22m \u2588", "caf\u00e9 \u00fcber \u2588" },
        { "line one\r\nline two\r", "line one\r\nline two\r" },
        { "tail\x1b", "tail" },
        { "tail\x1b[12", "tail" },
        { "tail\x1b]0;never ended", "tail" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        EXPECT_EQ(strip_ansi(c.raw), c.stripped);
    }
}

}
}
