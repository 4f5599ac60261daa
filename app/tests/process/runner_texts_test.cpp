// The texts the runner reads and finds: usage payloads, program paths, the
// end of an agent's standard error.

#include <gtest/gtest.h>

#include "orvalt/process/agent_process.hpp"
#include "session_usage.hpp"
#include "stderr_reader.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::process {
namespace {

// The line's type decides where the figures are read. An assistant line gives them from
// message.usage and message.model, a result line from its own usage, with the model left empty
// even when a message names one. The cost sits at the top level in both. A line without usable
// figures answers nullopt, which is not the same as a usage of zeros.
TEST(SessionUsage, ReadsCountsModelAndCostByTheLinesType)
{
    struct Case {
        std::string line;
        std::optional<std::string> payload;
    };
    // A count must be written as an integer that fits 64 unsigned bits: 18446744073709551615
    // passes, while one more, 1e3, 5.0 and the string "9" become 0. An empty usage object still
    // gives zeros, an array or a missing one gives nothing. The type is matched by exact case, and
    // a no-break space after the object makes the line invalid JSON.
    std::vector<Case> cases = {
        { R"({"type":"assistant","message":{"model":"m1","usage":{"input_tokens":5,"output_tokens":6,"cache_read_input_tokens":7,"cache_creation_input_tokens":8}},"total_cost_usd":1})",
            R"({"cacheReadTokens":7,"cacheWriteTokens":8,"inputTokens":5,"model":"m1","outputTokens":6,"totalCostUsd":1.0})" },
        { R"({"type":"assistant","message":{"model":7,"usage":{"input_tokens":1e3,"output_tokens":5.0,"cache_read_input_tokens":18446744073709551616,"cache_creation_input_tokens":"9"}}})",
            R"({"cacheReadTokens":0,"cacheWriteTokens":0,"inputTokens":0,"model":"","outputTokens":0,"totalCostUsd":null})" },
        { R"({"type":"result","usage":{"input_tokens":18446744073709551615},"total_cost_usd":0.5,"message":{"model":"ignored"}})",
            R"({"cacheReadTokens":0,"cacheWriteTokens":0,"inputTokens":18446744073709551615,"model":"","outputTokens":0,"totalCostUsd":0.5})" },
        { R"({"type":"result","usage":{},"total_cost_usd":"0.5"})",
            R"({"cacheReadTokens":0,"cacheWriteTokens":0,"inputTokens":0,"model":"","outputTokens":0,"totalCostUsd":null})" },
        { R"({"type":"result","usage":[1]})", std::nullopt },
        { R"({"type":"result"})", std::nullopt },
        { R"({"type":"assistant","message":"text"})", std::nullopt },
        { R"({"type":"user","usage":{}})", std::nullopt },
        { R"({"type":"Assistant","message":{"usage":{}}})", std::nullopt },
        { "{\"type\":\"result\",\"usage\":{}}\xC2\xA0", std::nullopt },
        { "not json", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.line);
        auto usage = process::read_session_usage(c.line);
        // Ends the test on a mismatch, so an empty expected payload is never dereferenced below.
        ASSERT_EQ(usage.has_value(), c.payload.has_value());
        if (usage) {
            EXPECT_EQ(usage->to_json(), *c.payload);
        }
    }
}

// A name with a slash is taken as a path, joined to the current folder when relative; a bare name
// is looked up, and nullopt means it was found nowhere. Where sh lives differs between machines,
// so its full path is not compared.
TEST(ResolveProgram, PathsAreAbsoluteAgainstOurFolderAndNamesAreSearched)
{
    auto here = std::filesystem::current_path();
    EXPECT_EQ(process::resolve_program("bin/claude"), here / "bin/claude");
    EXPECT_EQ(process::resolve_program("/opt/claude"), std::filesystem::path("/opt/claude"));
    auto found = process::resolve_program("sh");
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->is_absolute());
    EXPECT_EQ(found->filename(), "sh");
    EXPECT_EQ(process::resolve_program("no-such-program-anywhere"), std::nullopt);
}

// What an error message quotes of standard error: plain text, the last
// lines within the bound, never a broken character.
TEST(StderrTail, KeepsTheLastWholeLinesAsPlainText)
{
    std::string const long_lines = [] {
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "line " + std::to_string(i) + " of the log\n";
        return text;
    }();
    // One line of two-byte characters, cut so that the bound falls inside one.
    std::string const one_line = "x" + [] {
        std::string text;
        for (int i = 0; i < 1500; ++i)
            text += "\xC3\xA9"; // é
        return text;
    }();
    struct Case {
        std::string name;
        std::string text;
        std::size_t bound;
        std::string expected;
    };
    // "first line\nsecond\nthird" has 23 bytes. A bound of 10 cuts at offset 13, inside "second",
    // so that line goes; a bound of 12 cuts at offset 11, where "second" begins, and keeps it. In
    // the last case a bound of 5 out of 9 bytes cuts at offset 4, inside the euro sign, whose two
    // remaining bytes are skipped.
    std::vector<Case> cases = {
        { "blank lines and end go, indents stay", "\n \n    at main (cli.js:1)\n    at run (cli.js:2)  \n\n", 2048, "    at main (cli.js:1)\n    at run (cli.js:2)" },
        { "colours and controls go, lines stay", "\x1b[31mError\x1b[0m:\tbad\r\n\x07next\x1b(B line", 2048, "Error:\tbad\nnext line" },
        { "a cut line is left out", "first line\nsecond\nthird", 10, "third" },
        { "a cut at a line start keeps that line", "first line\nsecond\nthird", 12, "second\nthird" },
        { "a single cut line is kept from a character start", "abc\xE2\x82\xAC"
                                                              "def",
            5, "def" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stderr_tail(c.text, c.bound), c.expected);
    }
    // The blank line counts as one of the three last lines and is then dropped from the front,
    // which leaves two.
    EXPECT_EQ(stderr_tail("one\ntwo\n\nfour\nfive\n", 2048, 3), "four\nfive");

    // The last lines, as many as the line bound allows, or the byte bound.
    auto tail = stderr_tail(long_lines);
    EXPECT_TRUE(tail.starts_with("line 390 of the log\n")) << tail.substr(0, 20);
    EXPECT_TRUE(tail.ends_with("line 399 of the log"));
    // A bound of 400 lines cuts nothing here, so the byte bound decides: at 20 bytes a line, line
    // feed included, at most five fit.
    tail = stderr_tail(long_lines, 100, 400);
    EXPECT_LE(tail.size(), 100u);
    EXPECT_TRUE(tail.starts_with("line ")) << tail.substr(0, 20);
    EXPECT_TRUE(tail.ends_with("line 399 of the log"));

    tail = stderr_tail(one_line);
    EXPECT_LE(tail.size(), STDERR_TAIL_BYTES);
    // Skipping the rest of a split two-byte character costs one byte at most.
    EXPECT_GE(tail.size(), STDERR_TAIL_BYTES - 1);
    EXPECT_TRUE(unicode::is_valid_utf8(tail));
}

}
}
