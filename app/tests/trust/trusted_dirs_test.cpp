/*
 * Tests the stored set of trusted folders: how it is changed, written to and read from
 * trusted_dirs.json, and where that file is looked for. Entries are compared as exact texts, each
 * change rewrites the whole file, and loading leaves the file as it was. When the file cannot be
 * written, the set goes on working in memory.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "orvalt/core/error.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "testkit/files.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_home.hpp"

namespace orvalt::trust {
namespace {

using testkit::read_file;

class TrustedDirsTest : public ::testing::Test {
protected:
    // The store does not create its folder, so without this no add would reach the disk.
    TrustedDirsTest() { std::filesystem::create_directories(m_home.data_dir()); }
    std::filesystem::path file() const { return m_home.data_dir() / "trusted_dirs.json"; }
    void write(std::string const& content) const { testkit::write_file(file(), content); }

    testkit::TempHome m_home;
};

TEST_F(TrustedDirsTest, AddsExactTextsAndWritesTheWholeSetCompactly)
{
    auto dirs = TrustedDirs::load();
    EXPECT_TRUE(dirs->list().empty());
    EXPECT_FALSE(std::filesystem::exists(file()));

    dirs->add("C:\\Work \"x\"");
    EXPECT_EQ(read_file(file()), R"(["C:\\Work \"x\""])");
    dirs->add("/home/é");
    // Adding the same text twice keeps one entry, as the content below shows.
    dirs->add("/home/é");
    auto content = read_file(file());
    // The set promises no order, so both are accepted.
    EXPECT_TRUE(content == R"(["C:\\Work \"x\"","/home/é"])" || content == R"(["/home/é","C:\\Work \"x\""])") << content;

    EXPECT_TRUE(dirs->is_trusted("/home/é"));
    // No folding of case, trailing slash or blanks takes place, and the empty text is not trusted
    // until it is added.
    for (auto const* other : { "/home/É", "/home/é/", " /home/é", "" })
        EXPECT_FALSE(dirs->is_trusted(other)) << other;

    dirs->remove("/home/É");
    EXPECT_EQ(dirs->list().size(), 2u);
    dirs->remove("/home/é");
    EXPECT_EQ(read_file(file()), R"(["C:\\Work \"x\""])");
    dirs->add("");
    EXPECT_TRUE(dirs->is_trusted(""));

    // A new start reads back what was written.
    auto again = TrustedDirs::load();
    EXPECT_TRUE(again->is_trusted("C:\\Work \"x\""));
    EXPECT_TRUE(again->is_trusted(""));
    EXPECT_EQ(again->list().size(), 2u);
}

TEST_F(TrustedDirsTest, ReadsOnlyAnArrayOfTextsAndLeavesABadFileAlone)
{
    struct Case {
        std::string content;
        std::vector<std::string> expected;
    };
    // Blanks around the elements and duplicates are accepted. Anything else voids the whole file
    // instead of one element: ["a",1] gives nothing, not "a". The same goes for trailing text, a
    // byte order mark, invalid UTF-8 and an empty file.
    std::vector<Case> cases = {
        { " [ \"a\" ,\n\"b\", \"a\" ] \n", { "a", "b" } },
        { "[]", {} },
        { R"({"a":1})", {} },
        { R"(["a",1])", {} },
        { R"(["a"] x)", {} },
        { "\xEF\xBB\xBF[\"a\"]", {} },
        { "[\"\xFF\"]", {} },
        { "", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        write(c.content);
        auto listed = TrustedDirs::load()->list();
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.expected);
        EXPECT_EQ(read_file(file()), c.content);
    }
    // The first change replaces a file that could not be read.
    write(R"({"a":1})");
    auto dirs = TrustedDirs::load();
    // "x" was never in the set, yet remove still writes, which turns the unreadable object into
    // "[]".
    dirs->remove("x");
    EXPECT_EQ(read_file(file()), "[]");
}

TEST_F(TrustedDirsTest, AFailedWriteIsSilentAndMemoryKeepsTheChange)
{
    // A regular file where the data folder must be: the write cannot happen,
    // and the folder is not created.
    std::filesystem::remove_all(m_home.data_dir());
    // The temporary stream closes at the end of the statement, leaving a plain file under the
    // folder's name.
    std::ofstream(m_home.data_dir()) << "obstacle";
    auto dirs = TrustedDirs::load();
    dirs->add("/work");
    EXPECT_TRUE(dirs->is_trusted("/work"));
    EXPECT_TRUE(std::filesystem::is_regular_file(m_home.data_dir()));

    // No folder at all: nothing is created either.
    std::filesystem::remove(m_home.data_dir());
    dirs->add("/other");
    EXPECT_FALSE(std::filesystem::exists(m_home.data_dir()));
    // Both "/work" and "/other" remain, although neither was ever written.
    EXPECT_EQ(dirs->list().size(), 2u);
}

TEST_F(TrustedDirsTest, TheHomeComesFromUserProfileFirst)
{
    testkit::TempHome profile_home;
    auto profile = profile_home.path() / "profile";
    testkit::ScopedEnv environment("HOME", m_home.path().string());
    environment.set("USERPROFILE", profile.string());
    EXPECT_EQ(trusted_dirs_path(), profile / ".orvalt" / "trusted_dirs.json");
    // An empty or non-UTF-8 USERPROFILE counts as unset: HOME stands in.
    for (auto const& unusable : { std::optional<std::string>(""), std::optional<std::string>("/caf\xE9"), std::optional<std::string>() }) {
        // The lone \xE9 starts a UTF-8 sequence that never continues; the last value, nullopt,
        // leaves the variable unset for the steps after the loop.
        environment.set("USERPROFILE", unusable);
        EXPECT_EQ(trusted_dirs_path(), m_home.path() / ".orvalt" / "trusted_dirs.json");
    }
    environment.unset("HOME");
    EXPECT_EQ(trusted_dirs_path(), std::nullopt);
    // With no home there is no path at all, and the set lives in memory alone.
    auto dirs = TrustedDirs::load();
    dirs->add("/x");
    EXPECT_TRUE(dirs->is_trusted("/x"));
}

}
}
