/*
 * Drives the export and settings commands through a dispatch fixture and checks both the answer
 * and what is left on disk. An export test creates a session, exports it and reads the file back
 * from `Downloads` or from the folder in `exportDir`. That setting lives in `settings.json`, so
 * the settings commands decide where the export commands write, and a broken settings file makes
 * both fail with the same text. Steps within a test build on files left by earlier steps, so their
 * order matters.
 */
#include "dispatch_fixture.hpp"

#include <sys/stat.h>

using namespace testkit;
using testing::StartsWith;

namespace {

std::filesystem::path settings_file(Fixture const& f)
{
    return f.home.data_dir() / "settings.json";
}

// Goes through the save command, which refuses a record without `profiles`, so an empty list is
// sent along. A failed assertion leaves only this helper; the calling test runs on.
void set_export_dir(Fixture& f, json::Value export_dir)
{
    auto answer = f.call("save_settings_cmd", { { "settings", { { "profiles", json::Value::array() }, { "exportDir", export_dir } } } });
    ASSERT_TRUE(answer.ok) << answer.text;
}

// An executable file, as the agent program would be installed.
void make_program(std::filesystem::path const& path)
{
    write_file(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}

TEST(ExportCommands, ExportSessionAnswersTheIndentedDocumentAsOneString)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "one", "two" }, "T");

    auto answer = f.ok("export_session", { { "sessionId", id } });
    ASSERT_TRUE(answer.is_string());
    auto text = answer.get<std::string>();
    // The prefix pins the two-space indent and that `meta` and its `id` come first, which a
    // comparison of parsed values would not show.
    EXPECT_THAT(text, StartsWith("{\n  \"meta\": {\n    \"id\": \"" + id + "\""));
    auto document = parse(text);
    EXPECT_EQ(document["meta"]["title"], "T");
    ASSERT_EQ(document["atoms"].size(), 2u);
    EXPECT_EQ(document["atoms"][0]["content"], "one");

    EXPECT_EQ(f.error("export_session", { { "sessionId", "nope" } }), "Query returned no rows");
    EXPECT_THAT(f.error("export_session", json::Value::object()), StartsWith("invalid args `sessionId` for command `export_session`"));
}

TEST(ExportCommands, FilesGoToDownloadsUnlessTheSettingNamesAFolder)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "first" });
    auto downloads = f.home.path() / "Downloads";
    // Only the first eight characters of the id go into the name, so an id starting
    // `6f1c2a4e-8b3d` gives `orvalt-session-6f1c2a4e.json`.
    auto json_file = downloads / ("orvalt-session-" + id.substr(0, 8) + ".json");

    EXPECT_EQ(f.ok("export_session_to_file", { { "sessionId", id } }), json_file.string());
    EXPECT_EQ(parse(read_file(json_file))["atoms"].size(), 1u);

    // A second export replaces the first.
    f.ok("save_local_atom", { { "atom", parse(make_atom(std::get<Uuid>(Uuid::parse(id)), "second", now()).to_json()) } });
    EXPECT_EQ(f.ok("export_session_to_file", { { "sessionId", id } }), json_file.string());
    EXPECT_EQ(parse(read_file(json_file))["atoms"].size(), 2u);

    // The Markdown text is written byte for byte beside it.
    std::string markdown = "\xEF\xBB\xBF# Title\r\nline\n\nü";
    auto md_file = downloads / ("orvalt-session-" + id.substr(0, 8) + ".md");
    EXPECT_EQ(f.ok("export_session_to_markdown", { { "sessionId", id }, { "content", markdown } }), md_file.string());
    // The content holds a byte order mark, a CRLF, bare LFs and a non-ASCII letter, with no
    // newline at the end, so newline translation or re-encoding would break the equality.
    EXPECT_EQ(read_file(md_file), markdown);
    EXPECT_EQ(f.ok("export_session_to_markdown", { { "sessionId", id }, { "content", "again" } }), md_file.string());
    EXPECT_EQ(read_file(md_file), "again");

    // A blank setting means Downloads; any other text is used as it stands.
    set_export_dir(f, " \t ");
    EXPECT_EQ(f.ok("export_session_to_file", { { "sessionId", id } }), json_file.string());
    // The folder name ends in a space, which must survive although a blank setting counts as
    // unset. The test creates neither level, so that is left to the export.
    auto chosen = f.home.path() / "deep" / "exports ";
    set_export_dir(f, chosen.string());
    EXPECT_EQ(f.ok("export_session_to_file", { { "sessionId", id } }), (chosen / json_file.filename()).string());
    EXPECT_TRUE(std::filesystem::is_regular_file(chosen / json_file.filename()));
}

// An export that died left its temporary file in the export folder (by
// default the user's Downloads): the next export of any session removes it,
// once it is old, and leaves what is not ours.
TEST(ExportCommands, AnExportRemovesOwnStaleLeftoversFromTheFolder)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "first" });
    auto downloads = f.home.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    auto const old_time = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    struct Case {
        char const* name;
        bool old;
        bool removed;
    };
    // The first two rows are stale leftovers of both formats and must go. The third has the same
    // form but is fresh, so it could belong to an export still running. The others are old yet
    // stay: extra text after the eight characters, no characters at all, a foreign name, and a
    // finished export without the temporary suffix.
    Case const cases[] = {
        { "orvalt-session-3f2a9c1e.md.tmp-Ab12Cd", true, true },
        { "orvalt-session-3f2a9c1e.json.tmp-Ab12Cd", true, true },
        { "orvalt-session-3f2a9c1e.md.tmp-Xy98Zw", false, false },
        { "orvalt-session-3f2a9c1e-extra.md.tmp-Ab12Cd", true, false },
        { "orvalt-session-.md.tmp-Ab12Cd", true, false },
        { "report.pdf.tmp-Ab12Cd", true, false },
        { "orvalt-session-3f2a9c1e.md", true, false },
    };
    for (auto const& c : cases) {
        write_file(downloads / c.name, "partial");
        if (c.old)
            std::filesystem::last_write_time(downloads / c.name, old_time);
    }

    f.ok("export_session_to_markdown", { { "sessionId", id }, { "content", "# notes" } });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(downloads / c.name), !c.removed);
    }
    // A Markdown leftover is put back before a JSON export, so the clean-up must work from either
    // command and across formats.
    write_file(downloads / cases[0].name, "partial");
    std::filesystem::last_write_time(downloads / cases[0].name, old_time);
    f.ok("export_session_to_file", { { "sessionId", id } });
    EXPECT_FALSE(std::filesystem::exists(downloads / cases[0].name));
}

TEST(ExportCommands, UnknownSessionsAndBadIdsWriteNothing)
{
    Fixture f;
    auto downloads = f.home.path() / "Downloads";
    // Well formed but not stored: the JSON export has to look the session up and fails with the
    // query's text, while the Markdown export below gets its content from the caller and accepts
    // the same id.
    EXPECT_EQ(f.error("export_session_to_file", { { "sessionId", "6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6f" } }), "Query returned no rows");
    EXPECT_FALSE(std::filesystem::exists(downloads / "orvalt-session-6f1c2a4e.json"));

    // Any stored session or none, but only a whole hyphenated UUID names a
    // Markdown file: nothing else can carry a separator into the name.
    auto unknown = f.ok("export_session_to_markdown", { { "sessionId", "6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6f" }, { "content", "x" } });
    EXPECT_EQ(unknown, (downloads / "orvalt-session-6f1c2a4e.md").string());
    // Each id breaks the whole-UUID rule in its own way; the fourth has all 32 digits but no
    // hyphens. The one built with length 36 is 35 characters and a NUL, so only its last character
    // is wrong. Without the explicit length the string would end before the NUL.
    for (std::string id : std::vector<std::string> { "abc", "../../x", "a/b", "6f1c2a4e8b3d4f5a9c7e1d2b3a4c5e6f", std::string("6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6\0", 36), "" }) {
        SCOPED_TRACE(id);
        auto answer = f.call("export_session_to_markdown", { { "sessionId", id }, { "content", "x" } });
        EXPECT_FALSE(answer.ok) << answer.text;
    }
    // Counts at any depth below the home folder, so a file led into another folder by a separator
    // shows too. The one allowed is that of the unknown session above.
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(f.home.path()))
        files += entry.path().extension() == ".md";
    EXPECT_EQ(files, 1u);

    EXPECT_THAT(f.error("export_session_to_markdown", { { "content", "x" }, { "sessionId", 1 } }),
        StartsWith("invalid args `sessionId` for command `export_session_to_markdown`"));
    // `x` is no UUID either, yet the answer names `content`: a missing argument is reported before
    // the form of the id is judged.
    EXPECT_THAT(f.error("export_session_to_markdown", { { "sessionId", "x" } }),
        StartsWith("invalid args `content` for command `export_session_to_markdown`: command export_session_to_markdown missing required key content"));
}

TEST(ExportCommands, FolderAndSettingsFailuresAnswerTheirTexts)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "a" });

    // A regular file where the export folder must be.
    write_file(f.home.path() / "Downloads", "in the way");
    EXPECT_THAT(f.error("export_session_to_file", { { "sessionId", id } }), testing::MatchesRegex(R"(.+ \(os error [0-9]+\))"));
    EXPECT_THAT(f.error("export_session_to_markdown", { { "sessionId", id }, { "content", "x" } }), testing::MatchesRegex(R"(.+ \(os error [0-9]+\))"));

    // The answer names the file and the value to mend.
    write_file(settings_file(f), "{\"profiles\": 5}");
    auto const malformed = "parsing " + settings_file(f).string() + ": invalid type: found a number, expected a sequence for `profiles`";
    // `Downloads` is still a regular file here, so getting the settings text shows that the
    // settings are read before the folder is needed.
    EXPECT_EQ(f.error("export_session_to_file", { { "sessionId", id } }), malformed);
    EXPECT_EQ(f.error("get_settings"), malformed);
    // The byte 0xFF never occurs in UTF-8, so the file cannot be taken as text. The answer then
    // gives just the path and names no field, unlike the parse failure above.
    write_file(settings_file(f), "{\"profiles\":[],\"veltisUrl\":\"\xff\"}");
    EXPECT_EQ(f.error("export_session_to_markdown", { { "sessionId", id }, { "content", "x" } }), "lettura settings: " + settings_file(f).string());
    EXPECT_EQ(f.error("get_settings"), "lettura settings: " + settings_file(f).string());
}

TEST(SettingsCommands, GetSettingsAddsAFirstProfileOnlyForAFoundAgent)
{
    Fixture f;
    auto empty_path = f.home.path() / "empty-bin";
    std::filesystem::create_directories(empty_path);
    // Hides any agent on the `PATH` of the machine that runs the tests; otherwise the first
    // answers would depend on it.
    ScopedEnv path("PATH", empty_path.string());

    auto defaults = f.call("get_settings");
    ASSERT_TRUE(defaults.ok) << defaults.text;
    EXPECT_EQ(defaults.text,
        R"({"profiles":[],"dbPath":null,"notificationsEnabled":false,"defaultProfileIndex":0,"exportDir":null,)"
        R"("diffAlwaysOpen":false,"lastWorkingDir":null,"veltisEnabled":false,"veltisUrl":"https://localhost:7151/",)"
        R"("veltisTimeoutSecs":3,"models":{"opus":"claude-opus-4-8","fable":"claude-fable-5"}})");
    EXPECT_FALSE(std::filesystem::exists(settings_file(f)));
    EXPECT_EQ(f.ok("detect_claude"), nullptr);

    auto agent = f.home.path() / ".local" / "bin" / "claude";
    make_program(agent);
    EXPECT_EQ(f.ok("detect_claude"), agent.string());
    auto with_profile = f.ok("get_settings");
    EXPECT_EQ(with_profile["profiles"],
        parse(R"([{"label":"claude","binary":")" + agent.string() + R"(","configDir":null,"language":null}])"));
    ASSERT_TRUE(std::filesystem::exists(settings_file(f)));
    EXPECT_EQ(parse(read_file(settings_file(f))), with_profile);

    // Only an empty list gets the profile; the next call finds it stored.
    EXPECT_EQ(f.ok("get_settings"), with_profile);
}

TEST(SettingsCommands, DetectClaudePrefersThePathSearch)
{
    Fixture f;
    auto bin = f.home.path() / "bin";
    make_program(bin / "claude");
    ScopedEnv path("PATH", bin.string());
    // Both candidates exist now, so the answer shows which is preferred. The fallback is made a
    // folder for the second half of the test.
    std::filesystem::create_directories(f.home.path() / ".local" / "bin" / "claude");
    EXPECT_EQ(f.ok("detect_claude"), (bin / "claude").string());

    // Not on PATH: the fallback counts as found even as a folder.
    ScopedEnv elsewhere("PATH", (f.home.path() / "nothing").string());
    EXPECT_EQ(f.ok("detect_claude"), (f.home.path() / ".local" / "bin" / "claude").string());
}

TEST(SettingsCommands, SaveReplacesTheFileWholeAndRefusesBadRecords)
{
    Fixture f;
    // Each known field differs from its default, so one lost on the way in or out would show in
    // the comparison. `unknown` is there to be dropped.
    auto full = parse(R"({"profiles":[{"label":"work","binary":"/opt/claude","configDir":"/c","language":"it"}],)"
                      R"("dbPath":"/db","notificationsEnabled":true,"defaultProfileIndex":1,"exportDir":"/e",)"
                      R"("diffAlwaysOpen":true,"lastWorkingDir":"/w","veltisEnabled":true,"veltisUrl":"https://h/",)"
                      R"("veltisTimeoutSecs":9,"models":{"opus":"o","fable":"f"},"unknown":1})");
    EXPECT_EQ(f.call("save_settings_cmd", { { "settings", full } }).text, "null");
    auto stored = read_file(settings_file(f));
    EXPECT_THAT(stored, StartsWith("{\n  \"profiles\": [\n    {\n      \"label\": \"work\","));
    full.erase("unknown");
    EXPECT_EQ(f.ok("get_settings"), full);

    // No merge: what is left out takes the reader's default.
    EXPECT_EQ(f.call("save_settings_cmd", { { "settings", { { "profiles", json::Value::array() } } } }).text, "null");
    EXPECT_EQ(f.ok("get_settings")["exportDir"], nullptr);
    EXPECT_EQ(f.ok("get_settings")["veltisTimeoutSecs"], 3);

    auto before = read_file(settings_file(f));
    // Each row is a command, its raw arguments and the expected error text. A null `settings`
    // counts as missing, a profile needs a `binary`, and the timeout takes neither the string `3`
    // nor the fraction 3.5.
    testkit::ArgumentFailure const cases[] = {
        { "save_settings_cmd", "{}", "invalid args `settings` for command `save_settings_cmd`: command save_settings_cmd missing required key settings" },
        { "save_settings_cmd", R"({"settings":null})", "invalid args `settings` for command `save_settings_cmd`: command save_settings_cmd missing required key settings" },
        { "save_settings_cmd", R"({"settings":{"exportDir":"/x"}})", "invalid args `settings` for command `save_settings_cmd`: missing field `profiles`" },
        { "save_settings_cmd", R"({"settings":{}})", "invalid args `settings` for command `save_settings_cmd`: missing field `profiles`" },
        { "save_settings_cmd", R"({"settings":{"profiles":[],"veltisTimeoutSecs":"3"}})", "invalid args `settings` for command `save_settings_cmd`: " },
        { "save_settings_cmd", R"({"settings":{"profiles":[],"veltisTimeoutSecs":3.5}})", "invalid args `settings` for command `save_settings_cmd`: " },
        { "save_settings_cmd", R"({"settings":{"profiles":[{"label":"x"}]}})", "invalid args `settings` for command `save_settings_cmd`: missing field `binary`" },
    };
    f.expect_argument_failures(cases);
    EXPECT_EQ(read_file(settings_file(f)), before);

    // A folder where the file must be.
    std::filesystem::remove(settings_file(f));
    // The file is removed first because a folder cannot be made over it. The child `x` keeps the
    // folder non-empty, so a plain remove cannot clear it away.
    std::filesystem::create_directories(settings_file(f) / "x");
    EXPECT_EQ(f.error("save_settings_cmd", { { "settings", { { "profiles", json::Value::array() } } } }),
        "scrittura settings: " + settings_file(f).string());
}

TEST(SettingsCommands, AnInlinePromptThatReachedNoFileGoesBackThroughGetAndSave)
{
    Fixture f;
    // Blocks the prompts folder, so the prompt cannot be moved to a file and has to stay inline.
    write_file(f.home.data_dir() / "prompts", "a regular file where the folder must be");
    write_file(settings_file(f), R"({"profiles":[{"label":"work","binary":"/opt/claude","systemPrompt":"Be terse."}]})");

    // The page sends back what it was answered, with its own change.
    auto answered = f.ok("get_settings");
    EXPECT_EQ(answered["profiles"][0]["systemPrompt"], "Be terse.");
    answered["diffAlwaysOpen"] = true;
    EXPECT_EQ(f.call("save_settings_cmd", { { "settings", answered } }).text, "null");
    // Had the save dropped `systemPrompt` as it drops unknown keys, the prompt would now be lost,
    // since no prompt file holds a copy.
    EXPECT_EQ(parse(read_file(settings_file(f)))["profiles"][0]["systemPrompt"], "Be terse.");

    std::filesystem::remove(f.home.data_dir() / "prompts");
    // With the obstacle gone, the next read does the move: the prompt of the profile labelled
    // `work` goes to `work.txt` and its key disappears from the answer.
    auto moved = f.ok("get_settings");
    EXPECT_FALSE(moved["profiles"][0].contains("systemPrompt"));
    EXPECT_EQ(moved["diffAlwaysOpen"], true);
    EXPECT_EQ(read_file(f.home.data_dir() / "prompts" / "work.txt"), "Be terse.");
}

TEST(SettingsCommands, SaveOverAnUnreadableFileKeepsItsTextBesideIt)
{
    Fixture f;
    // Valid JSON, but `notificationsEnabled` is a string, so the record is refused as a whole. Its
    // two profiles are what a plain overwrite would lose.
    auto const broken = std::string(R"({"profiles":[{"label":"a","binary":"/a"},{"label":"b","binary":"/b"}],"notificationsEnabled":"yes"})");
    write_file(settings_file(f), broken);
    ASSERT_THAT(f.error("get_settings"), testing::HasSubstr("`notificationsEnabled`"));

    EXPECT_EQ(f.call("save_settings_cmd", { { "settings", { { "profiles", json::Value::array() } } } }).text, "null");
    EXPECT_EQ(f.ok("get_settings")["profiles"], json::Value::array());
    std::vector<std::string> kept;
    for (auto const& entry : std::filesystem::directory_iterator(f.home.data_dir())) {
        if (entry.path().filename().string().starts_with("settings.json.unreadable-"))
            kept.push_back(read_file(entry.path()));
    }
    // Equality with a one-element list asks for exactly one copy, byte for byte; neither read
    // around the save may have added another.
    EXPECT_EQ(kept, std::vector<std::string> { broken });
}
