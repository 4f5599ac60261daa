/*
 * Checks where exports go: to the folder chosen in the settings, or to Downloads under the home
 * when the choice is blank. export_dir also has to create the folder it returns. Without a usable
 * home, default_export_dir returns nullopt while export_dir throws.
 */
#include <gtest/gtest.h>

#include "orvalt/settings/export_dir.hpp"
#include "test_support.hpp"
#include "testkit/temp_home.hpp"

using orvalt::settings::default_export_dir;
using orvalt::settings::export_dir;
using orvalt::settings::Settings;
using testkit::ScopedEnv;
using testkit::write_file;

namespace {

Settings with_export_dir(std::optional<std::string> folder)
{
    auto settings = Settings::defaults();
    settings.export_dir = std::move(folder);
    return settings;
}

}

TEST(ExportDir, BlankChoiceGivesDownloadsUnderHome)
{
    testkit::TempHome home;
    auto downloads = home.path() / "Downloads";
    // The last choice ends in a no-break space, which a trim that knows only ASCII blanks would
    // leave standing as a folder name.
    for (auto const& choice : { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t\u00a0") }) {
        SCOPED_TRACE(choice.value_or("(absent)"));
        // Removed before each pass, so that the folder found afterwards was made by this call.
        std::filesystem::remove_all(downloads);
        EXPECT_EQ(export_dir(with_export_dir(choice)), downloads);
        EXPECT_TRUE(std::filesystem::is_directory(downloads));
    }
}

TEST(ExportDir, ChoiceIsUsedExactlyAsWrittenAndCreated)
{
    testkit::TempHome home;
    // The trailing space must survive: trimming decides whether a choice is blank but does not
    // change the one used. Both parent folders are missing too.
    auto chosen = home.path().string() + "/deep/er/out ";
    EXPECT_EQ(export_dir(with_export_dir(chosen)), chosen);
    EXPECT_TRUE(std::filesystem::is_directory(chosen));
}

TEST(ExportDir, HomeComesFromUserProfileWhenHomeIsUnset)
{
    testkit::TempHome home;
    ScopedEnv unset_home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", home.path().string());
    EXPECT_EQ(default_export_dir(), home.path() / "Downloads");
    EXPECT_EQ(export_dir(Settings::defaults()), home.path() / "Downloads");
}

TEST(ExportDir, AHomeThatIsEmptyOrNotUtf8CountsAsUnset)
{
    testkit::TempHome home;
    // Reads the environment when called, so it can be used again after each change of HOME. It
    // needs USERPROFILE to be unset as well.
    auto expect_no_home = [] {
        EXPECT_EQ(default_export_dir(), std::nullopt);
        try {
            export_dir(Settings::defaults());
            ADD_FAILURE() << "no error without a home";
        } catch (orvalt::Error const& error) {
            EXPECT_STREQ(error.what(), "HOME directory non trovata");
        }
    };
    // The data folder takes its home by the same rule, so it has none either:
    // an empty HOME names no Downloads under the current folder.
    for (auto const& odd_home : { std::string(), home.path().string() + "/caf\xE9" }) {
        SCOPED_TRACE(odd_home);
        ScopedEnv odd("HOME", odd_home);
        expect_no_home();
        ScopedEnv profile("USERPROFILE", home.path().string());
        EXPECT_EQ(default_export_dir(), home.path() / "Downloads");
        EXPECT_EQ(export_dir(Settings::defaults()), home.path() / "Downloads");
    }

    ScopedEnv no_home("HOME", std::nullopt);
    expect_no_home();
}

TEST(ExportDir, FolderThatCannotBeMadeIsAnError)
{
    testkit::TempHome home;
    // A regular file cannot have a folder below it, so creating file/sub must fail.
    write_file(home.path() / "file", "x");
    EXPECT_THROW(export_dir(with_export_dir((home.path() / "file" / "sub").string())), orvalt::Error);
}
