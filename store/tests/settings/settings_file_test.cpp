/*
 * Exercises loading and saving settings.json on real files in a temporary home. A load gives
 * defaults for a missing file, throws an Error naming the file for a bad one, and moves inline
 * prompts of profiles into text files, rewriting settings.json when it does. A save replaces the
 * whole file through a temporary one, clears its own stale leftovers and sets aside an old file it
 * cannot read. Many tests therefore check the returned record, the bytes on disk and the folder
 * listing together, since a wrong step may show in just one of them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <regex>

#include "orvalt/settings/settings.hpp"
#include "orvalt/core/whole_files.hpp"
#include "test_support.hpp"
#include "testkit/temp_home.hpp"

using orvalt::Error;
using orvalt::settings::load_settings;
using orvalt::settings::load_settings_with_default_profile;
using orvalt::settings::Profile;
using orvalt::settings::save_settings;
using orvalt::settings::Settings;
using testkit::folder_listing;
using testkit::read_file;
using testkit::ScopedEnv;
using testkit::write_file;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    std::filesystem::path settings_file() const { return m_home.data_dir() / "settings.json"; }
    std::filesystem::path prompts() const { return m_home.data_dir() / "prompts"; }

    // Fails the test unless `body` throws an Error with exactly `message`.
    template<typename Body>
    void expect_error(std::string const& message, Body&& body)
    {
        // ADD_FAILURE only records the failure, so the catch is not entered for it. An exception
        // of another type passes through and fails the test in googletest.
        try {
            body();
            ADD_FAILURE() << "no error, expected " << message;
        } catch (Error const& error) {
            EXPECT_EQ(error.message(), message);
        }
    }

    // The message load_settings() fails with.
    static std::string load_failure()
    {
        try {
            load_settings();
        } catch (Error const& error) {
            return error.message();
        }
        // Matches none of the expected beginnings, so a load that wrongly succeeds fails the
        // caller's check.
        return "no error";
    }

    // googletest builds a new fixture object for each test, so no test sees the files of another.
    testkit::TempHome m_home;
};

// The labels differ only in case, so both lead to my_agent.txt. The first prompt has blanks around
// it to show whether a move trims the text.
std::string const LEGACY_TWO_PROFILES = R"({"profiles":[)"
                                        R"({"label":"My Agent","binary":"/a","systemPrompt":"  Be terse.\n"},)"
                                        R"({"label":"my agent","binary":"/b","systemPrompt":"second"}]})";

}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndWritesNothing)
{
    EXPECT_EQ(load_settings(), Settings::defaults());
    // The defaults are handed out without being saved; a plain load must not create the file.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(SettingsFile, SaveThenLoadRoundTripsAndDropsUnknownKeys)
{
    // Unknown keys stand at both levels, in the profile and at the top, because each level has to
    // drop its own.
    auto const original = std::string(R"({"profiles":[{"label":"a","binary":"/b","extra":1}],"unknownKey":true})");
    write_file(settings_file(), original);
    auto settings = load_settings();
    EXPECT_EQ(read_file(settings_file()), original); // a load alone rewrites nothing

    settings.veltis_url = "https://ctx.example/";
    save_settings(settings);
    auto text = read_file(settings_file());
    EXPECT_EQ(text, settings.to_file_text());
    EXPECT_EQ(text.find("unknownKey"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(load_settings(), settings);
}

TEST_F(SettingsFile, LoadReportsUnreadableAndMalformedFiles)
{
    // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. The text is refused
    // while reading, so the message is the reading one and not the parsing one.
    write_file(settings_file(), "{\"profiles\":[{\"label\":\"\xC3\x28\",\"binary\":\"b\"}]}");
    expect_error("lettura settings: " + settings_file().string(), [] { load_settings(); });

    // A byte order mark is valid UTF-8, so this file passes the reading step and fails in the
    // parser.
    write_file(settings_file(), "\xEF\xBB\xBF{\"profiles\":[]}");
    EXPECT_THAT(load_failure(), StartsWith("parsing " + settings_file().string() + ": "));

    std::filesystem::remove(settings_file());
    std::filesystem::create_directory(settings_file());
    expect_error("lettura settings: " + settings_file().string(), [] { load_settings(); });
}

TEST_F(SettingsFile, ParseFailureNamesTheFileAndTheFirstBadValue)
{
    struct Case {
        std::string text;
        std::string reason;
    };
    // The first text has two values of the wrong type, and the message must name the earlier one.
    // A repeated key is an error too, even when both values are equal.
    Case const cases[] {
        { R"({"profiles":[],"notificationsEnabled":"yes","veltisTimeoutSecs":"3"})",
            "invalid type: found a string, expected a boolean for `notificationsEnabled`" },
        { R"({"profiles":[{"label":"a","binary":"/b"},{"label":"c"}]})", "missing field `binary`" },
        { R"({"profiles":[],"profiles":[]})", "duplicate field `profiles`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(settings_file(), c.text);
        expect_error("parsing " + settings_file().string() + ": " + c.reason, [] { load_settings(); });
    }
    // A text that is no JSON at all says where it breaks.
    write_file(settings_file(), "{\n  \"profiles\": [],\n  \"diffAlwaysOpen\": tru,\n  \"veltisEnabled\": true\n}");
    auto failure = load_failure();
    EXPECT_THAT(failure, StartsWith("parsing " + settings_file().string() + ": "));
    // The broken word tru stands on the third line. Only the line number and the start of the
    // message are checked, which leaves the parser free in its wording.
    EXPECT_THAT(failure, HasSubstr("line 3"));
}

TEST_F(SettingsFile, LoadRefusesWhatIsNoRegularFileOrIsTooLarge)
{
    struct Case {
        char const* what;
        std::function<void(std::filesystem::path const&)> make;
    };
    Case const cases[] {
        // Read to its end, this would fill memory until the app dies.
        { "a link to /dev/zero", [](auto const& path) { std::filesystem::create_symlink("/dev/zero", path); } },
        // Opened for reading without a writer, this would block for good.
        { "a FIFO", [](auto const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); } },
        { "a file over the cap", [](auto const& path) {
             // Sparse: no disk space is taken for its size.
             int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             // ASSERT macros return from the function they stand in, here the lambda, so the loop
             // would still go on to its own check.
             ASSERT_GE(fd, 0);
             // One byte over the limit is the smallest size that has to be refused.
             EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(orvalt::files::STATE_FILE_LIMIT) + 1), 0);
             ::close(fd);
         } },
    };
    // symlink, mkfifo and open do not create parent folders, so the data folder must be there
    // first.
    std::filesystem::create_directories(m_home.data_dir());
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link itself and not /dev/zero. On the first pass there is nothing to remove,
        // which is no error.
        std::filesystem::remove(settings_file());
        c.make(settings_file());
        expect_error("lettura settings: " + settings_file().string(), [] { load_settings(); });
    }
}

TEST_F(SettingsFile, SaveRemovesItsOwnStaleTemporaryFilesAndKeepsTheRest)
{
    std::filesystem::create_directories(m_home.data_dir());
    // Leaves a file whose access and modification times lie `back` seconds in the past. The times
    // are set after the writing, which would otherwise bring them up to now.
    auto age = [&](std::string const& name, std::chrono::seconds back) {
        auto path = m_home.data_dir() / name;
        write_file(path, "left over");
        struct timespec times[2] {};
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - back.count();
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // This is the one file the save must remove: its name is settings.json.tmp- plus six letters
    // or digits, and it is two minutes old. Fresh1 fits the same pattern but has age zero and
    // stays, so the age limit lies somewhere between the two. The others fail on the name, however
    // old they are.
    age("settings.json.tmp-Ab12Cd", std::chrono::minutes(2));                           // a save that died
    age("trusted_dirs.json.tmp-xY9zQ0", std::chrono::hours(30));                        // another file's: its own next save
    age("settings.json.tmp-Ab12Cd.pdf", std::chrono::hours(30));                        // a user's file
    age("settings.json.tmp-Fresh1", std::chrono::seconds(0));                           // a save under way
    age("notes.tmp-old", std::chrono::hours(30));                                       // not of our naming
    age("settings.json.tmp-Ab12C!", std::chrono::hours(30));                            // neither
    std::filesystem::create_symlink("/nowhere", m_home.data_dir() / "link.tmp-Zz99zz"); // no file of ours

    save_settings(Settings::defaults());
    // Six of the seven entries made above remain, and the new settings.json joins them.
    EXPECT_EQ(folder_listing(m_home.data_dir()),
        "link.tmp-Zz99zz notes.tmp-old settings.json settings.json.tmp-Ab12C! settings.json.tmp-Ab12Cd.pdf "
        "settings.json.tmp-Fresh1 trusted_dirs.json.tmp-xY9zQ0");
}

TEST_F(SettingsFile, SaveReplacesTheWholeFileAndLeavesNoTemporaryFile)
{
    auto big = Settings::defaults();
    // Makes the first text much longer than the second. Writing over it in place without cutting
    // it would leave a tail of old profiles behind.
    for (int i = 0; i < 50; ++i)
        big.profiles.push_back({ .label = "profile " + std::to_string(i), .binary = "/usr/bin/claude" });
    save_settings(big);
    save_settings(Settings::defaults());

    EXPECT_EQ(read_file(settings_file()), Settings::defaults().to_file_text());
    EXPECT_EQ(folder_listing(m_home.data_dir()), "settings.json");
}

TEST_F(SettingsFile, FailedSaveNamesTheFileAndLeavesNoTemporaryFile)
{
    // A folder holding a file cannot be renamed over, so the last step of
    // the save fails after the temporary file was written in full.
    write_file(settings_file() / "keep", "x");
    expect_error("scrittura settings: " + settings_file().string(), [] { save_settings(Settings::defaults()); });
    // The one entry left is the folder itself, so the temporary file was removed after the failed
    // rename.
    EXPECT_EQ(folder_listing(m_home.data_dir()), "settings.json");
    EXPECT_EQ(read_file(settings_file() / "keep"), "x");
}

TEST_F(SettingsFile, SaveKeepsAFileThatCannotBeReadBesideIt)
{
    struct Case {
        char const* what;
        std::string old_text;
        bool kept;
    };
    // `kept` tells whether the old text must survive under another name. The last case is the
    // counterpart: a file that can be read is simply replaced, with no copy beside it.
    Case const cases[] {
        { "a wrong value", R"({"profiles":[{"label":"five","binary":"/b"}],"notificationsEnabled":"yes"})", true },
        { "broken JSON", "{\"profiles\": [{\"label\": \"mine\"", true },
        { "text that is not UTF-8", "{\"profiles\":[{\"label\":\"\xC3\x28\",\"binary\":\"b\"}]}", true },
        { "a readable file", R"({"profiles":[{"label":"five","binary":"/b"}]})", false },
    };
    // The name carries date and time in a fixed width, for example
    // settings.json.unreadable-20250304T050607Z.
    std::regex const kept_name(R"(settings\.json\.unreadable-[0-9]{8}T[0-9]{6}Z)");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own home in place of the fixture's, so a copy kept in one case is not
        // counted in the next.
        testkit::TempHome home;
        auto file = home.data_dir() / "settings.json";
        write_file(file, c.old_text);
        save_settings(Settings::defaults());

        EXPECT_EQ(read_file(file), Settings::defaults().to_file_text());
        std::vector<std::filesystem::path> kept;
        for (auto const& entry : std::filesystem::directory_iterator(home.data_dir())) {
            if (entry.path() != file)
                kept.push_back(entry.path());
        }
        // Has to stop the test on a wrong count, because kept[0] is read below and would not exist
        // in an empty list.
        ASSERT_EQ(kept.size(), c.kept ? 1u : 0u) << folder_listing(home.data_dir());
        if (c.kept) {
            EXPECT_TRUE(std::regex_match(kept[0].filename().string(), kept_name)) << kept[0];
            // The copy must hold the very bytes of the old file, also where they are not valid
            // UTF-8.
            EXPECT_EQ(read_file(kept[0]), c.old_text);
        }
    }
}

TEST_F(SettingsFile, KeptUnreadableFilesNeverOverwriteEachOther)
{
    // Two repairs within one second give the same time in the name.
    std::string const first = R"({"profiles":[],"veltisTimeoutSecs":2.5})";
    // A negative timeout is refused just like the fraction above, so each of the two saves finds a
    // file it cannot read.
    std::string const second = R"({"profiles":[],"veltisTimeoutSecs":-1})";
    write_file(settings_file(), first);
    save_settings(Settings::defaults());
    write_file(settings_file(), second);
    save_settings(Settings::defaults());

    std::vector<std::string> texts;
    for (auto const& entry : std::filesystem::directory_iterator(m_home.data_dir())) {
        if (entry.path() != settings_file())
            texts.push_back(read_file(entry.path()));
    }
    // Directory order is unspecified, so the texts are sorted. They first differ after
    // veltisTimeoutSecs, where "-" comes before "2", which puts `second` in front.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string> { second, first })); // in sorted order
}

TEST_F(SettingsFile, InlinePromptMovesIntoItsFileUntrimmed)
{
    write_file(settings_file(), LEGACY_TWO_PROFILES);
    auto settings = load_settings();

    // Both labels give the stem my_agent: the first profile's text wins.
    EXPECT_EQ(read_file(prompts() / "my_agent.txt"), "  Be terse.\n");
    EXPECT_EQ(folder_listing(prompts()), "my_agent.txt");
    for (auto const& profile : settings.profiles)
        EXPECT_FALSE(profile.system_prompt.has_value());
    // A load that moves prompts also rewrites settings.json. If the inline text stayed there, the
    // prompt would live in two places.
    EXPECT_EQ(read_file(settings_file()), settings.to_file_text());
    EXPECT_EQ(read_file(settings_file()).find("systemPrompt"), std::string::npos);
}

TEST_F(SettingsFile, ExistingPromptFileWinsOverInlineText)
{
    write_file(prompts() / "my_agent.txt", "hand written");
    write_file(settings_file(), LEGACY_TWO_PROFILES);
    auto settings = load_settings();

    // A prompt file that was there first may hold later edits, so the inline text must not replace
    // it.
    EXPECT_EQ(read_file(prompts() / "my_agent.txt"), "hand written");
    EXPECT_EQ(read_file(settings_file()), settings.to_file_text());
}

TEST_F(SettingsFile, BlankInlinePromptIsDroppedWithoutAnyWrite)
{
    auto const text = std::string(R"({"profiles":[{"label":"a","binary":"b","systemPrompt":" \n\t\u00a0"}]})");
    write_file(settings_file(), text);
    auto settings = load_settings();

    EXPECT_FALSE(settings.profiles.at(0).system_prompt.has_value());
    // Dropping a blank prompt changes only the record in memory. The old text stays on disk, and
    // no prompts folder is made for it.
    EXPECT_EQ(read_file(settings_file()), text);
    EXPECT_FALSE(std::filesystem::exists(prompts()));
}

TEST_F(SettingsFile, InlinePromptSurvivesSavesUntilItsFolderCanBeMade)
{
    // With a file of that name in the way, the folder cannot be created and no prompt can be
    // moved.
    write_file(prompts(), "a regular file where the folder must be");
    write_file(settings_file(), LEGACY_TWO_PROFILES);
    auto settings = load_settings();

    // Nothing reached a file: the record keeps both texts, the file is untouched.
    EXPECT_EQ(settings.profiles.at(0).system_prompt, "  Be terse.\n");
    EXPECT_EQ(settings.profiles.at(1).system_prompt, "second");
    EXPECT_EQ(read_file(settings_file()), LEGACY_TWO_PROFILES);

    // A save of some other change writes them back inline.
    settings.notifications_enabled = true;
    save_settings(settings);
    auto again = load_settings();
    // This load fails to move the prompts as well, so it must return both texts exactly as they
    // were saved.
    EXPECT_EQ(again, settings);
    EXPECT_EQ(read_file(settings_file()), settings.to_file_text());

    // Once the folder can be made, the next load moves the text out.
    std::filesystem::remove(prompts());
    auto moved = load_settings();
    EXPECT_EQ(read_file(prompts() / "my_agent.txt"), "  Be terse.\n");
    for (auto const& profile : moved.profiles)
        EXPECT_FALSE(profile.system_prompt.has_value());
    // The rewrite that follows the move must carry the other settings along, not just the
    // profiles.
    EXPECT_TRUE(moved.notifications_enabled);
    EXPECT_EQ(read_file(settings_file()).find("systemPrompt"), std::string::npos);
}

TEST_F(SettingsFile, APromptThatCannotMoveStaysInlineWhileTheOthersMove)
{
    // "b.txt" is a folder, so b's prompt has no file to go to, while a's
    // moves; settings.json must still hold b's text afterwards.
    std::filesystem::create_directories(prompts() / "b.txt");
    write_file(settings_file(), R"({"profiles":[)"
                                R"({"label":"a","binary":"/x","systemPrompt":"for a"},)"
                                R"({"label":"b","binary":"/x","systemPrompt":"for b"}]})");
    auto settings = load_settings();

    EXPECT_EQ(read_file(prompts() / "a.txt"), "for a");
    EXPECT_FALSE(settings.profiles.at(0).system_prompt.has_value());
    // Each profile is handled by itself: a's text has left the record, while b's stays because the
    // record is its only home. Clearing both after a partly failed move would lose b's prompt.
    EXPECT_EQ(settings.profiles.at(1).system_prompt, "for b");
    auto text = read_file(settings_file());
    EXPECT_EQ(text, settings.to_file_text());
    EXPECT_EQ(text.find("for a"), std::string::npos);
}

TEST_F(SettingsFile, DefaultProfileIsAddedOnlyForAnEmptyListWhenTheAgentIsFound)
{
    auto bin = m_home.path() / "bin";
    write_file(bin / "claude", "#!/bin/sh\n");
    ::chmod((bin / "claude").c_str(), 0755);
    // PATH names just this folder, so an agent installed on the machine running the test cannot be
    // picked up.
    ScopedEnv path("PATH", bin.string());

    auto settings = load_settings_with_default_profile();
    auto expected = Settings::defaults();
    expected.profiles.push_back({ .label = "claude", .binary = (bin / "claude").string() });
    EXPECT_EQ(settings, expected);
    // The added profile is saved at once, so the file exists although no test code called
    // save_settings.
    EXPECT_EQ(read_file(settings_file()), expected.to_file_text());

    // With profiles present the agent is not looked for again.
    auto own = Settings::defaults();
    own.profiles.push_back({ .label = "mine", .binary = "/opt/claude" });
    save_settings(own);
    // The agent is still on PATH at this point, so a second profile would appear if the list were
    // not checked first.
    EXPECT_EQ(load_settings_with_default_profile(), own);
    EXPECT_EQ(read_file(settings_file()), own.to_file_text());
}

TEST_F(SettingsFile, NoAgentFoundLeavesTheListEmptyAndWritesNothing)
{
    // The folder is never created, and the temporary home has no .local/bin either, so both places
    // of the search come up empty.
    ScopedEnv path("PATH", (m_home.path() / "nowhere").string());
    EXPECT_EQ(load_settings_with_default_profile(), Settings::defaults());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}
