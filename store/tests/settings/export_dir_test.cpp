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
    for (auto const& choice : { std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t\u00a0") }) {
        SCOPED_TRACE(choice.value_or("(absent)"));
        std::filesystem::remove_all(downloads);
        EXPECT_EQ(export_dir(with_export_dir(choice)), downloads);
        EXPECT_TRUE(std::filesystem::is_directory(downloads));
    }
}

TEST(ExportDir, ChoiceIsUsedExactlyAsWrittenAndCreated)
{
    testkit::TempHome home;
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

TEST(ExportDir, WithoutAUsableHomeFallsBackToTheDataFolder)
{
    testkit::TempHome home;
    // A home that is not UTF-8 counts as unset for Downloads, but the data
    // folder still lives under it.
    auto odd_home = home.path().string() + "/caf\xE9";
    ScopedEnv odd("HOME", odd_home);
    EXPECT_EQ(default_export_dir(), std::nullopt);
    auto folder = export_dir(Settings::defaults());
    EXPECT_EQ(folder, std::filesystem::path(odd_home) / ".orvalt" / "exports");
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(default_export_dir(), std::nullopt);
    try {
        export_dir(Settings::defaults());
        ADD_FAILURE() << "no error without a home";
    } catch (orvalt::Error const& error) {
        EXPECT_STREQ(error.what(), "HOME directory non trovata");
    }
}

TEST(ExportDir, FolderThatCannotBeMadeIsAnError)
{
    testkit::TempHome home;
    write_file(home.path() / "file", "x");
    EXPECT_THROW(export_dir(with_export_dir((home.path() / "file" / "sub").string())), orvalt::Error);
}
