// The texts a run makes: cleaned titles and the argument log.

#include <gtest/gtest.h>

#include "title.hpp"

namespace orvalt::commands {
namespace {

// Trimming comes before the cut at 200 characters, so a cut title may still end in a space, as the
// last case shows.
TEST(CleanTitle, RemovesControlsTrimsAndCutsLongTitlesByCharacters)
{
    std::string const two_bytes = "\xC3\xA9"; // é
    auto repeat = [](std::string const& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    struct Case {
        std::string title;
        std::string cleaned;
    };
    // A tab inside the text stays while other low control characters go. DEL and U+0085 are kept
    // inside a title, but U+0085 and the no-break space are trimmed at its ends.
    std::vector<Case> cases = {
        // clang-format off
        { "a\x07" "b\tc", "ab\tc" },
        // clang-format on
        { " \t title \t ", "title" },
        { "\x01\x02 \x1f ", "" },
        { "keep\x7f\xC2\x85inside", "keep\x7f\xC2\x85inside" },
        { "\xC2\xA0 nbsp \xC2\x85", "nbsp" },
        { repeat(two_bytes, 150), repeat(two_bytes, 150) },
        { repeat(two_bytes, 300), repeat(two_bytes, 200) },
        { repeat("a", 200), repeat("a", 200) },
        { repeat("a", 199) + " " + repeat("b", 10), repeat("a", 199) + " " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(clean_title(c.title), c.cleaned);
    }
}

TEST(FormatArgLog, CutsLongArgumentsOnACharacterBoundary)
{
    std::string const a120(120, 'a');
    std::string const a121(121, 'a');
    // The text is 79 + 3 + 50 = 132 bytes, over the limit of 120. A cut at byte 80 would split the
    // €, so it moves back to 79 before the ellipsis is added.
    std::string const split = std::string(79, 'a') + "\xE2\x82\xAC" + std::string(50, 'b'); // € over bytes 79..81
    EXPECT_EQ(format_arg_log(0, "--resume"), "[arg0] --resume");
    EXPECT_EQ(format_arg_log(7, a120), "[arg7] " + a120);
    EXPECT_EQ(format_arg_log(1, a121), "[arg1] " + std::string(80, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(format_arg_log(2, split), "[arg2] " + std::string(79, 'a') + "\xE2\x80\xA6");
}

}
}
