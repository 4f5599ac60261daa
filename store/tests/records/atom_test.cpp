/*
 * Fixes the exact text that atoms are written as, down to key order, escapes and fraction digits.
 * The builders note and file_touch use constant ids and times, so whole outputs can be compared
 * literally; one has its file fields empty and the other has them set. The last tests tie the
 * remaining writers, to_json_value and atoms_to_json, to the text of to_json, so a change of
 * format shows up in all three.
 */
#include <gtest/gtest.h>

#include "orvalt/records/atom.hpp"
#include "record_test_support.hpp"

using namespace orvalt;
using orvalt::test::march_fourth;
using orvalt::test::uuid;

namespace {

// The three file fields are left out of the initializer and so stay empty optionals; the first
// test expects them as null and not dropped.
Atom note(std::string content, Instant received_at = march_fourth())
{
    return Atom {
        .id = uuid(test::ATOM_ID),
        .atom_type = AtomType::AgentNote,
        .content = std::move(content),
        .collapsed = true,
        .source = AtomSource::Stdout,
        .received_at = received_at,
        .session_id = uuid(test::SESSION_ID),
    };
}

Atom file_touch()
{
    return Atom {
        .id = uuid(test::ATOM_ID),
        .atom_type = AtomType::FileTouch,
        .file_path = "src/App.vue",
        .file_type = FileType::Code,
        .action = FileAction::Create,
        .content = "src/App.vue",
        .collapsed = false,
        .source = AtomSource::Stdout,
        .received_at = march_fourth(120'000'000),
        .session_id = uuid(test::SESSION_ID),
    };
}

}

TEST(AtomJson, AbsentFieldsAreWrittenAsNullInFieldOrder)
{
    // The adjacent raw strings join into one text without spaces or line breaks between them.
    EXPECT_EQ(note("Hello").to_json(),
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","atomType":"AgentNote","filePath":null,"fileType":null,)"
        R"("action":null,"content":"Hello","collapsed":true,"source":"Stdout","receivedAt":"2025-03-04T05:06:07Z",)"
        R"("sessionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7"})");
}

TEST(AtomJson, FileFieldsAreWrittenAsTheirTexts)
{
    EXPECT_EQ(file_touch().to_json(),
        R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","atomType":"FileTouch","filePath":"src/App.vue",)"
        R"("fileType":"Code","action":"Create","content":"src/App.vue","collapsed":false,"source":"Stdout",)"
        R"("receivedAt":"2025-03-04T05:06:07.120Z","sessionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7"})");
}

TEST(AtomJson, ContentEscapesOnlyQuotesBackslashesAndControlCharacters)
{
    struct Case {
        std::string_view content;
        std::string_view written;
    };
    // The length of 3 is passed because a NUL would otherwise end the literal before its first
    // character. `\xff` and `b` are separate literals since a hex escape takes in every hex digit
    // that follows. Slashes, DEL and non-ASCII text pass through unescaped.
    Case const cases[] = {
        { "say \"hi\"\n\tnow", R"("say \"hi\"\n\tnow")" },
        { "C:\\repo/a.rs", R"("C:\\repo/a.rs")" },
        { "\b\f\r", R"("\b\f\r")" },
        { std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")" },
        { "\x7f é ✓", "\"\x7f é ✓\"" },
        // Text read back from the database may not be valid UTF-8; it is
        // written with U+FFFD in place of the broken sequence.
        // clang-format off
        { "a\xff" "b", "\"a\xef\xbf\xbd" "b\"" },
        // clang-format on
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        auto const text = note(std::string(c.content)).to_json();
        // `"content":` is 10 characters long, so the slice starts at the opening quote of the
        // value and stops before the comma of the next key. The expected texts therefore include
        // their quotes.
        auto const start = text.find("\"content\":") + 10;
        auto const end = text.find(",\"collapsed\"");
        EXPECT_EQ(text.substr(start, end - start), c.written);
    }
}

TEST(AtomJson, ReceivedAtKeepsThreeSixOrNineFractionDigits)
{
    struct Case {
        long long nanoseconds;
        std::string_view written;
    };
    // Digits come in groups of three, as few as hold the value exactly: 120'000'000 ns gives
    // `.120`, 123'456'000 gives six digits, and 123'456'700 needs all nine because its last group
    // is not zero. A whole second has no fraction at all.
    Case const cases[] = {
        { 0, "2025-03-04T05:06:07Z" },
        { 120'000'000, "2025-03-04T05:06:07.120Z" },
        { 123'456'000, "2025-03-04T05:06:07.123456Z" },
        { 123'456'700, "2025-03-04T05:06:07.123456700Z" },
        { 1, "2025-03-04T05:06:07.000000001Z" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        auto const text = note("x", march_fourth(c.nanoseconds)).to_json();
        // Both quotes are part of the search text, so a longer or shorter fraction cannot match by
        // accident.
        EXPECT_NE(text.find("\"receivedAt\":\"" + std::string(c.written) + "\""), std::string::npos) << text;
    }
}

TEST(AtomJson, ValueFormWritesTheSameText)
{
    // The export lays out to_json_value() itself; it must hold the same keys,
    // order and value forms as the compact text.
    for (auto const& atom : { note("Hello"), file_touch(), note("a\xff\"b") }) {
        SCOPED_TRACE(atom.content);
        EXPECT_EQ(json::write_compact(atom.to_json_value()), atom.to_json());
    }
}

TEST(AtomJson, ListIsAnArrayOfObjects)
{
    EXPECT_EQ(atoms_to_json({}), "[]");
    auto const a = note("a");
    auto const b = file_touch();
    EXPECT_EQ(atoms_to_json({ a, b }), "[" + a.to_json() + "," + b.to_json() + "]");
}
