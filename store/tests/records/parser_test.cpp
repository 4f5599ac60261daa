/*
 * Feeds single lines of agent output to parse_line and compares the atoms it returns, in order,
 * with an expected list. A line is one JSON object whose `type` selects the path: a failed result
 * gives an Error atom, assistant content gives notes and tool calls, and a user line with a tool
 * result gives file touches and diffs. Whatever does not fit gives an empty list and no exception.
 * Most checks go through expect_atoms, which compares all fields but the id and the time; those
 * have a test of their own.
 */
#include <gtest/gtest.h>

#include "orvalt/records/parser.hpp"
#include "record_test_support.hpp"

using namespace orvalt;

namespace {

ParseContext const CONTEXT { .session_id = test::uuid(test::SESSION_ID) };

// What a test expects of one atom; ids and times are checked separately.
struct Expected {
    // The content is only a view, so the text behind it has to live until expect_atoms returns.
    AtomType type;
    std::string_view content;
    bool collapsed;
    AtomSource source = AtomSource::Stdout;
    // No path and an empty path are different expectations, hence the optional.
    std::optional<std::string_view> path = std::nullopt;
    std::optional<FileType> file_type = std::nullopt;
    std::optional<FileAction> action = std::nullopt;
};

// Because this is a helper, a failed ASSERT leaves only the helper and the calling test goes on
// with its next line. The size check comes first since the loop indexes `expected` by the
// positions of `atoms`.
void expect_atoms(std::string_view line, std::vector<Expected> const& expected)
{
    SCOPED_TRACE(line);
    auto const atoms = parse_line(line, CONTEXT);
    ASSERT_EQ(atoms.size(), expected.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        SCOPED_TRACE("atom " + std::to_string(i));
        auto const& atom = atoms[i];
        auto const& want = expected[i];
        EXPECT_EQ(atom.atom_type, want.type);
        EXPECT_EQ(atom.content, want.content);
        EXPECT_EQ(atom.collapsed, want.collapsed);
        EXPECT_EQ(atom.source, want.source);
        // The expected view is turned into an optional string so that an absent path is not equal
        // to an empty one.
        EXPECT_EQ(atom.file_path, want.path ? std::optional<std::string>(*want.path) : std::nullopt);
        EXPECT_EQ(atom.file_type, want.file_type);
        EXPECT_EQ(atom.action, want.action);
        EXPECT_EQ(atom.session_id, CONTEXT.session_id);
    }
}

std::string nested_arrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// The input is spliced in as raw JSON text and not escaped, so a caller can also pass broken or
// very deep JSON.
std::string tool_use_line(std::string const& input)
{
    return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":)" + input + "}]}}";
}

}

TEST(ParseLine, LinesThatYieldNothing)
{
    // The rows cover lines that are not a JSON object, types that are unknown, in the wrong case
    // or not text, and objects followed by more text, which spoils the whole line. `is_error` has
    // to be the boolean true; 1 and `"true"` do not count. A byte order mark is not treated as
    // white space. An `update` gives no touch, and with an empty patch no diff either, so nothing
    // is left. A text block of white space alone is dropped, Unicode spaces included.
    char const* const lines[] = {
        "",
        "   ",
        "\t\r\n",
        "plain text",
        "[1,2,3]",
        "42",
        "\"assistant\"",
        "null",
        "{}",
        "{\"type\":",
        R"({"type":"system","subtype":"init"})",
        R"({"type":"Assistant","message":{"content":[{"type":"text","text":"hi"}]}})",
        R"({"type":5,"is_error":true})",
        R"({"type":["result"],"is_error":true})",
        R"({"type":"result","is_error":true} x)",
        R"({"type":"result","is_error":true}{})",
        "\xEF\xBB\xBF{\"type\":\"result\",\"is_error\":true}",
        " \xEF\xBB\xBF{\"type\":\"result\",\"is_error\":true}",
        R"({"type":"result","is_error":false,"result":"done"})",
        R"({"type":"result","is_error":"true","result":"x"})",
        R"({"type":"result","is_error":1,"result":"x"})",
        R"({"type":"result","result":"x"})",
        R"({"type":"assistant","message":{"content":"just a string"}})",
        R"({"type":"assistant","message":"hello"})",
        R"({"type":"assistant"})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":" \n\u00a0\u3000 "}]}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":7}]}})",
        R"({"type":"assistant","message":{"content":[{"text":"no type"},{"type":1,"text":"x"},{"type":"thinking","thinking":"hm"}]}})",
        R"({"type":"user","tool_use_result":"Error: file not found"})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})",
        R"({"type":"user","tool_use_result":{"type":"update","filePath":"a.rs","structuredPatch":[]}})",
        R"({"type":"user","tool_use_result":{"type":"Create","filePath":"a.rs"}})",
        R"({"type":"user","tool_use_result":{"type":"create","filePath":"a.rs","structuredPatch":{"lines":[]}}}x)",
        "{\"type\":\"result\",\"is_error\":true,\"result\":\"\xff\"}",
        // A number outside the double range cannot be held, so the line is unusable.
        R"({"type":"result","is_error":true,"total_cost_usd":1e400})",
    };
    for (auto const* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(parse_line(line, CONTEXT).empty());
    }
}

TEST(ParseLine, FailedResultYieldsOneErrorAtom)
{
    auto const error = [](std::string_view content) {
        return Expected { .type = AtomType::Error, .content = content, .collapsed = false, .source = AtomSource::Stderr };
    };
    // The result text is kept as it is, outer spaces and line break included, unlike the text of
    // an assistant block, which is trimmed.
    expect_atoms(R"({"type":"result","subtype":"error","is_error":true,"result":"  API Error: 529\n"})",
        { error("  API Error: 529\n") });
    // An empty result is still a text and stays empty; the fallback `error` is for a result that
    // is missing or not a string.
    expect_atoms(R"({"type":"result","is_error":true,"result":""})", { error("") });
    expect_atoms(R"({"type":"result","is_error":true})", { error("error") });
    expect_atoms(R"({"type":"result","is_error":true,"result":{"text":"x"}})", { error("error") });
    expect_atoms(R"({"type":"result","is_error":true,"result":null})", { error("error") });
    // White space around the line, Unicode's included, does not matter.
    expect_atoms("{\"type\":\"result\",\"is_error\":true,\"result\":\"x\"}  \r", { error("x") });
    expect_atoms("\u00a0\u2003{\"type\":\"result\",\"is_error\":true,\"result\":\"x\"}\u3000", { error("x") });
    // Agent lines are not checked for repeated keys; the last value counts.
    expect_atoms(R"({"type":"system","type":"result","is_error":false,"is_error":true})", { error("error") });
}

TEST(ParseLine, AssistantBlocksBecomeNotesAndToolCalls)
{
    // Three blocks give two atoms in block order: the first text is trimmed to `Hello`, and the
    // last is only white space and gives none.
    expect_atoms(R"({"type":"assistant","message":{"model":"m","content":[)"
                 R"({"type":"text","text":"  Hello\n"},)"
                 R"({"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"a.rs"}},)"
                 R"({"type":"text","text":" \t\n "}]}})",
        {
            { .type = AtomType::AgentNote, .content = "Hello", .collapsed = true },
            { .type = AtomType::ToolUse, .content = "Read\n{\n  \"file_path\": \"a.rs\"\n}", .collapsed = true },
        });
    // A tool call is never dropped for lack of details: a name that is missing or not text becomes
    // `unknown`, and a missing input is written as `null`.
    expect_atoms(R"({"type":"assistant","message":{"content":[{"type":"tool_use","input":{}}]}})",
        { { .type = AtomType::ToolUse, .content = "unknown\n{}", .collapsed = true } });
    expect_atoms(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":7,"input":[]}]}})",
        { { .type = AtomType::ToolUse, .content = "unknown\n[]", .collapsed = true } });
    expect_atoms(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash"}]}})",
        { { .type = AtomType::ToolUse, .content = "Bash\nnull", .collapsed = true } });
    expect_atoms(R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":"ls"}]}})",
        { { .type = AtomType::ToolUse, .content = "Bash\n\"ls\"", .collapsed = true } });
}

TEST(ParseLine, ToolInputIsRewrittenIndentedWithSortedKeys)
{
    struct Case {
        std::string input;
        std::string_view written;
    };
    // Keys sort by their UTF-8 bytes at every level: `B` (0x42), `_` (0x5F), `e` (0x65), then `é`
    // (0xC3 first). Empty arrays and objects stay on one line. Escapes are decoded and written
    // anew, so `\/` becomes a plain slash. A number read as floating point keeps a fraction, so
    // 1e2 turns into `100.0`, while integers keep all their digits up to both 64-bit limits.
    Case const cases[] = {
        { R"({"pattern":"*.rs","path":"src"})", "{\n  \"path\": \"src\",\n  \"pattern\": \"*.rs\"\n}" },
        { R"({"b":{"z":[],"a":{}},"a":[1,[2]]})",
            "{\n  \"a\": [\n    1,\n    [\n      2\n    ]\n  ],\n  \"b\": {\n    \"a\": {},\n    \"z\": []\n  }\n}" },
        { R"({"é":1,"e":2,"_":3,"B":4})", "{\n  \"B\": 4,\n  \"_\": 3,\n  \"e\": 2,\n  \"é\": 1\n}" },
        { R"(["caf\u00e9","\/","a\"b","\u0001"])", "[\n  \"café\",\n  \"/\",\n  \"a\\\"b\",\n  \"\\u0001\"\n]" },
        { R"([1.50,1e2,-5,0,18446744073709551615,-9223372036854775808,2.5e-7,true,false,null])",
            "[\n  1.5,\n  100.0,\n  -5,\n  0,\n  18446744073709551615,\n  -9223372036854775808,\n  2.5e-7,\n"
            "  true,\n  false,\n  null\n]" },
    };
    for (auto const& c : cases) {
        // The joined string is a temporary that the view in Expected points to; it lives until the
        // end of this full expression, and so through the call.
        expect_atoms(tool_use_line(c.input),
            { { .type = AtomType::ToolUse, .content = "Read\n" + std::string(c.written), .collapsed = true } });
    }
}

TEST(ParseLine, FileEventsYieldTouchThenDiff)
{
    // The patch is written like a tool input, indented by two spaces and with sorted keys, so
    // `lines` comes first here although `oldStart` comes first in the JSON below.
    std::string_view const patch = "[\n  {\n    \"lines\": [\n      \"-a\",\n      \"+b\"\n    ],\n"
                                   "    \"newLines\": 1,\n    \"newStart\": 1,\n    \"oldLines\": 1,\n    \"oldStart\": 1\n  }\n]";
    std::string const patch_json = R"([{"oldStart":1,"oldLines":1,"newStart":1,"newLines":1,"lines":["-a","+b"]}])";
    auto const event = [](std::string const& result) { return R"({"type":"user","tool_use_result":)" + result + "}"; };
    // A touch repeats its path as content, or has empty content when there is no path.
    auto const touch = [](FileAction action, std::optional<std::string_view> path, std::optional<FileType> type) {
        // clang-format off
        return Expected { .type = AtomType::FileTouch, .content = path.value_or(""), .collapsed = false, .path = path,
            .file_type = type, .action = action };
        // clang-format on
    };
    auto const diff = [&](std::optional<std::string_view> path, std::optional<FileType> type) {
        return Expected { .type = AtomType::Diff, .content = patch, .collapsed = true, .path = path, .file_type = type };
    };

    // A create with a patch gives two atoms, the touch before the diff, and both carry the same
    // path and file type.
    expect_atoms(event(R"({"type":"create","filePath":"src/App.vue","structuredPatch":)" + patch_json + "}"),
        { touch(FileAction::Create, "src/App.vue", FileType::Code), diff("src/App.vue", FileType::Code) });
    // An `update` is not reported as a touch; only its patch counts.
    expect_atoms(event(R"({"type":"update","filePath":"README.md","structuredPatch":)" + patch_json + "}"),
        { diff("README.md", FileType::Markup) });
    // An empty patch is treated like a missing one, so the touch stands alone.
    expect_atoms(event(R"({"type":"create","filePath":"a.rs","structuredPatch":[]})"),
        { touch(FileAction::Create, "a.rs", FileType::Code) });
    expect_atoms(event(R"({"type":"modify","filePath":"Cargo.toml"})"),
        { touch(FileAction::Modify, "Cargo.toml", FileType::Config) });
    expect_atoms(event(R"({"type":"delete","filePath":"yarn.lock"})"),
        { touch(FileAction::Delete, "yarn.lock", FileType::Build) });
    // Without a usable path there is nothing to classify, so the file type is absent too. An empty
    // path, two rows down, is classified and gives Other.
    expect_atoms(event(R"({"type":"delete"})"), { touch(FileAction::Delete, std::nullopt, std::nullopt) });
    expect_atoms(event(R"({"type":"delete","filePath":42})"), { touch(FileAction::Delete, std::nullopt, std::nullopt) });
    expect_atoms(event(R"({"type":"create","filePath":""})"), { touch(FileAction::Create, "", FileType::Other) });
    // The patch is enough by itself: a diff needs neither an event type nor a path.
    expect_atoms(event(R"({"structuredPatch":)" + patch_json + "}"), { diff(std::nullopt, std::nullopt) });
}

TEST(ParseLine, EveryAtomGetsItsOwnIdAndClockRead)
{
    // The two clock reads enclose the call, so each atom's time must lie between them, both ends
    // included.
    auto const before = now();
    auto const atoms = parse_line(R"({"type":"assistant","message":{"content":[)"
                                  R"({"type":"text","text":"one"},{"type":"text","text":"two"},)"
                                  R"({"type":"tool_use","name":"Read","input":{}}]}})",
        CONTEXT);
    auto const after = now();
    ASSERT_EQ(atoms.size(), 3u);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        auto const& bytes = atoms[i].id.bytes();
        EXPECT_EQ(bytes[6] >> 4, 4) << "version 4";
        // 0xC0 keeps the top two bits, which must be binary 10, that is 0x80.
        EXPECT_EQ(bytes[8] & 0xC0, 0x80) << "RFC 4122 variant";
        EXPECT_GE(atoms[i].received_at, before);
        EXPECT_LE(atoms[i].received_at, after);
        if (i > 0) {
            EXPECT_NE(atoms[i].id, atoms[i - 1].id);
            // Equal times are allowed, since two reads may fall within the same tick of the clock.
            EXPECT_GE(atoms[i].received_at, atoms[i - 1].received_at);
        }
    }
}

TEST(ParseLine, DeeplyNestedLinesYieldNothingAndDoNotCrash)
{
    // A reader that recursed once per level without a limit could run out of stack on 200,000
    // levels, which would end the process and not just fail the test.
    EXPECT_TRUE(parse_line(nested_arrays(200'000), CONTEXT).empty());
    EXPECT_TRUE(parse_line(tool_use_line(nested_arrays(200'000)), CONTEXT).empty());
    // The brackets are never closed, so the depth has to be handled on the way in.
    EXPECT_TRUE(parse_line(tool_use_line(std::string(200'000, '[')), CONTEXT).empty());
    // The surrounding line adds four levels of its own: two objects, the content array and the
    // block. A total depth of 204 is thus refused and 104, below, accepted, so the limit lies
    // between the two.
    EXPECT_TRUE(parse_line(tool_use_line(nested_arrays(200)), CONTEXT).empty());
    // Ordinary nesting well inside the limit is still read.
    EXPECT_EQ(parse_line(tool_use_line(nested_arrays(100)), CONTEXT).size(), 1u);
}
