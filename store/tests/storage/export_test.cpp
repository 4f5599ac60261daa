/*
 * Checks the two session exports: the JSON document built from stored rows, and Markdown, which
 * writes the text it is handed. The golden fixture stores one session with fixed ids and times so
 * that the whole document can be compared as text, both as returned and as written to disk. The
 * other tests cover file names, replacing what already has the name, and failures. Bad ids and
 * unknown sessions must be refused before the target folder is created.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "orvalt/storage/export.hpp"
#include "orvalt/storage/session_store.hpp"
#include "storage_fixture.hpp"
#include "testkit/files.hpp"

namespace orvalt::storage::testing {
namespace {

using ExportTest = StoreTest;

using testkit::read_file;

// Throws std::bad_variant_access when the text does not parse, so a mistyped id stops the test at
// once.
Uuid uuid(std::string_view text) { return std::get<Uuid>(Uuid::parse(text)); }

// Its first eight characters, 3f2a9c1e, become the variable part of the export file names expected
// below.
constexpr char const* SESSION_ID = "3f2a9c1e-0000-4000-8000-000000000001";

// Stores one session with usage, an attachment and two atoms; whatever it sets has to match the
// expected document in the first test.
class GoldenExportTest : public ExportTest {
protected:
    void SetUp() override
    {
        auto project = new_project();
        auto session = uuid(SESSION_ID);
        // The row must come first: usage, attachments and atoms all refer to it by id.
        SessionStore::create({ .session_id = session, .project_id = project, .command = "fix it" });
        update_session_usage(SESSION_ID, { .input_tokens = 12, .output_tokens = 34, .total_cost_usd = 2.0 });
        save_session_attachments(SESSION_ID, { "shot.png" });

        // Saved first but 120 ms later than the other atom, so the document must list it second.
        // The content mixes characters that JSON escapes (line break, tab, quotes) with é and a
        // slash, which stay as they are.
        auto note = make_atom(
            session, "line one\n\t\"quoted\" é/", at_second(1'741'064'767) + std::chrono::milliseconds(120));
        note.id = uuid("aaaaaaaa-0000-4000-8000-000000000002");
        note.collapsed = true;
        auto touch = make_atom(session, "src/main.cpp", at_second(1'741'064'767));
        touch.id = uuid("bbbbbbbb-0000-4000-8000-000000000003");
        touch.atom_type = AtomType::FileTouch;
        touch.file_path = "src/main.cpp";
        touch.file_type = FileType::Code;
        touch.action = FileAction::Modify;
        save_local_atom(note);
        save_local_atom(touch);
        // create was given no start time, so a fixed one is written over it to keep the document
        // the same on each run.
        raw().exec("UPDATE sessions SET started_at = '2025-03-04T05:00:00+00:00'");
        m_project = project;
    }

    std::string m_project;
};

TEST_F(GoldenExportTest, DocumentIsIndentedWithMetaFirst)
{
    // The project id is spliced in because it comes from the fixture. In the raw literal \n and \t
    // are two characters each, as they appear in JSON. The start time keeps its stored +00:00,
    // atom times end in Z, and the cost is written as 2.0 and not 2.
    auto expected = std::string(R"({
  "meta": {
    "id": "3f2a9c1e-0000-4000-8000-000000000001",
    "projectId": ")")
        + m_project + R"(",
    "startedAt": "2025-03-04T05:00:00+00:00",
    "command": "fix it",
    "title": null,
    "workingDir": null,
    "atomCount": 2,
    "inputTokens": 12,
    "outputTokens": 34,
    "cacheReadTokens": 0,
    "cacheWriteTokens": 0,
    "totalCostUsd": 2.0,
    "attachments": [
      "shot.png"
    ]
  },
  "atoms": [
    {
      "id": "bbbbbbbb-0000-4000-8000-000000000003",
      "atomType": "FileTouch",
      "filePath": "src/main.cpp",
      "fileType": "Code",
      "action": "Modify",
      "content": "src/main.cpp",
      "collapsed": false,
      "source": "Stdout",
      "receivedAt": "2025-03-04T05:06:07Z",
      "sessionId": "3f2a9c1e-0000-4000-8000-000000000001"
    },
    {
      "id": "aaaaaaaa-0000-4000-8000-000000000002",
      "atomType": "AgentNote",
      "filePath": null,
      "fileType": null,
      "action": null,
      "content": "line one\n\t\"quoted\" é/",
      "collapsed": true,
      "source": "Stdout",
      "receivedAt": "2025-03-04T05:06:07.120Z",
      "sessionId": "3f2a9c1e-0000-4000-8000-000000000001"
    }
  ]
})";
    EXPECT_EQ(export_session(SESSION_ID), expected);

    // None of the three nested folders exists yet, so the export has to create the whole path.
    auto folder = m_home.path() / "deep" / "er" / "exports";
    auto path = export_session_to_file(SESSION_ID, folder);
    EXPECT_EQ(path, folder / "orvalt-session-3f2a9c1e.json");
    EXPECT_EQ(read_file(path), expected);

    // A second export replaces the first.
    rename_session(SESSION_ID, "Named");
    EXPECT_EQ(export_session_to_file(SESSION_ID, folder), path);
    EXPECT_NE(read_file(path).find("\"title\": \"Named\""), std::string::npos);
}

TEST_F(GoldenExportTest, BothExportsReplaceALinkPlantedUnderTheirName)
{
    // Holds the file name to expect, the export to run on a folder, and the content that must end
    // up there.
    struct Case {
        char const* name;
        std::function<std::filesystem::path(std::filesystem::path const&)> write;
        std::string expected;
    };
    Case const cases[] {
        { "orvalt-session-3f2a9c1e.json", [](auto const& folder) { return export_session_to_file(SESSION_ID, folder); },
            export_session(SESSION_ID) },
        { "orvalt-session-3f2a9c1e.md",
            [](auto const& folder) { return export_session_to_markdown(SESSION_ID, "# exported", folder); }, "# exported" },
    };
    auto folder = m_home.path() / "exports";
    std::filesystem::create_directories(folder);
    auto outside = m_home.path() / "outside.txt";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each pass, so a change made by one export cannot hide one made by the
        // next.
        std::ofstream(outside, std::ios::trunc) << "not yours to write";
        std::filesystem::create_symlink(outside, folder / c.name);

        auto path = c.write(folder);
        EXPECT_EQ(path, folder / c.name);
        // Opening the link for writing would have changed its target; the export has to replace
        // the link itself.
        EXPECT_EQ(read_file(outside), "not yours to write");
        // symlink_status does not follow links, so a link left in place would be reported as a
        // link here even if its target is a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(read_file(path), c.expected);
    }
    // Nothing is left beside the exports.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST_F(ExportTest, EmptySessionAndUnknownIds)
{
    auto id = new_session(new_project()).to_string();
    auto text = export_session(id);
    EXPECT_NE(text.find("\"attachments\": []"), std::string::npos);
    // An empty list stays on one line, and the document ends at the brace without a line break.
    EXPECT_TRUE(text.ends_with("  \"atoms\": []\n}")) << text;

    auto folder = m_home.path() / "exports";
    EXPECT_EQ(error_of([&] { export_session_to_file("3f2a9c1e-0000-4000-8000-00000000000f", folder); }),
        "Query returned no rows");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ExportTest, MarkdownNeedsAHyphenatedIdAndWritesTheTextExactly)
{
    auto folder = m_home.path() / "md";
    // Braced, URN and unhyphenated spellings are refused although they carry the same id. The last
    // entry has the right shape but contains a g, which is not a hex digit.
    for (auto const* id : { "{3f2a9c1e-0000-4000-8000-000000000001}", "urn:uuid:3f2a9c1e-0000-4000-8000-000000000001",
             "3f2a9c1e000040008000000000000001", "../../../../tmp/x", "", "3f2a9c1e-0000-4000-8000-00000000000g" }) {
        SCOPED_TRACE(id);
        // "<no error>" is what error_of gives when the call succeeds, so the test asks for some
        // error without fixing its text.
        EXPECT_NE(error_of([&] { export_session_to_markdown(id, "text", folder); }), "<no error>");
        EXPECT_FALSE(std::filesystem::exists(folder));
    }

    // Mixes CRLF and LF and ends without a break, so any conversion of line endings or added
    // newline would show.
    std::string content = "# Title\r\n\nno final break é";
    auto path = export_session_to_markdown("3F2A9C1E-0000-4000-8000-000000000001", content, folder);
    EXPECT_EQ(path, folder / "orvalt-session-3F2A9C1E.md");
    EXPECT_EQ(read_file(path), content);
    // Shares the first eight characters with the id above and therefore the file. The shorter text
    // must replace the longer one without leaving its tail.
    export_session_to_markdown("3F2A9C1E-ffff-4000-8000-000000000001", "shorter", folder);
    EXPECT_EQ(read_file(path), "shorter");
    // Markdown export takes its text from the caller and does not open the database, so it works
    // for ids that were never stored.
    EXPECT_FALSE(std::filesystem::exists(db_file()));
}

TEST_F(ExportTest, FileNamesAndFolderFailures)
{
    EXPECT_EQ(export_file_name("3f2a9c1e-0000", ".json"), "orvalt-session-3f2a9c1e.json");
    EXPECT_EQ(export_file_name("abc", ".md"), "orvalt-session-abc.md");
    // Counts characters and not bytes: é takes two bytes in UTF-8, so a cut after eight bytes
    // would keep only four of the nine.
    EXPECT_EQ(export_file_name("ééééééééé", ".md"), "orvalt-session-éééééééé.md");

    // A regular file stands where a parent folder is needed, so the folder cannot be created.
    auto obstacle = m_home.path() / "file";
    std::ofstream(obstacle) << "x";
    EXPECT_NE(
        error_of([&] { export_session_to_markdown("3f2a9c1e-0000-4000-8000-000000000001", "t", obstacle / "sub"); }),
        "<no error>");
    auto folder = m_home.path() / "out";
    // A folder already has the export's name. It cannot be replaced by a file, and the system's
    // error text reaches the caller unchanged.
    std::filesystem::create_directories(folder / "orvalt-session-3f2a9c1e.md");
    EXPECT_EQ(error_of([&] { export_session_to_markdown("3f2a9c1e-0000-4000-8000-000000000001", "t", folder); }),
        "Is a directory (os error 21)");
}

}
}
