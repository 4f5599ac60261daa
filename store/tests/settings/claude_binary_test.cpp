/*
 * Runs find_claude_binary against small folder trees in a temporary home, with PATH, HOME and
 * USERPROFILE set by each test as needed. The order pinned here is PATH from left to right, then
 * .local/bin under the home. The two places have different rules: a PATH hit must be an executable
 * file, while the install folder accepts whatever has the right name.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "orvalt/settings/claude_binary.hpp"
#include "test_support.hpp"
#include "testkit/current_folder.hpp"
#include "testkit/temp_home.hpp"

using orvalt::settings::find_claude_binary;
using testkit::CurrentFolder;
using testkit::ScopedEnv;
using testkit::write_file;

namespace {

class ClaudeBinary : public ::testing::Test {
protected:
    std::filesystem::path folder(std::string_view name) const { return m_home.path() / name; }

    // Puts a claude script in the given folder and returns its path as text, ready to compare with
    // the result. The mode is set by chmod after writing, so the umask has no say in it.
    std::string program(std::string_view dir, mode_t mode = 0755) const
    {
        auto path = folder(dir) / "claude";
        write_file(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), mode);
        return path.string();
    }

    testkit::TempHome m_home;
};

}

TEST_F(ClaudeBinary, FirstExecutableFileOnPathWins)
{
    program("plain", 0644);
    // A folder normally carries execute bits, so a check of the permission bits alone would take
    // this one.
    std::filesystem::create_directories(folder("dir") / "claude");
    // Its PATH entry ends in a slash, yet the result must have a single slash before claude.
    auto first = program("first");
    program("second");
    // clang-format off
    ScopedEnv path("PATH", folder("missing").string() + ":" + folder("plain").string() + ":"
            + folder("dir").string() + ":" + folder("first").string() + "/:" + folder("second").string());
    // clang-format on
    EXPECT_EQ(find_claude_binary(), first);
}

TEST_F(ClaudeBinary, SymlinkToAnExecutableCounts)
{
    auto target = program("real");
    std::filesystem::create_directories(folder("links"));
    std::filesystem::create_symlink(target, folder("links") / "claude");
    ScopedEnv path("PATH", folder("links").string());
    // The path of the link is returned, not that of its target.
    EXPECT_EQ(find_claude_binary(), (folder("links") / "claude").string());
}

TEST_F(ClaudeBinary, EmptyAndRelativeEntriesNeverSearchTheCurrentFolder)
{
    program("work");
    program("work/rel");
    CurrentFolder in_work(folder("work"));
    // Splits into "", "", ".", "rel", "./rel" and "". A shell reads an empty entry as the current
    // folder, where an executable claude is waiting, with another in rel.
    ScopedEnv path("PATH", "::.:rel:./rel:");
    EXPECT_EQ(find_claude_binary(), std::nullopt);
}

TEST_F(ClaudeBinary, FallsBackToTheUsualInstallFolder)
{
    ScopedEnv path("PATH", folder("empty").string());
    auto local_bin = m_home.path() / ".local" / "bin";
    EXPECT_EQ(find_claude_binary(), std::nullopt);

    // An empty file with no execute bit set is enough here, unlike on PATH.
    write_file(local_bin / "claude.exe", "");
    EXPECT_EQ(find_claude_binary(), (local_bin / "claude.exe").string());

    // Anything named claude counts there, a folder too, and comes first.
    std::filesystem::create_directories(local_bin / "claude");
    EXPECT_EQ(find_claude_binary(), (local_bin / "claude").string());

    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(find_claude_binary(), std::nullopt);
    ScopedEnv profile("USERPROFILE", m_home.path().string());
    EXPECT_EQ(find_claude_binary(), (local_bin / "claude").string());
}

TEST_F(ClaudeBinary, AnEmptyHomeNeverNamesTheCurrentFolder)
{
    ScopedEnv path("PATH", folder("empty").string());
    // An empty home joined with .local/bin/claude would give a relative path, and from inside work
    // that path leads to this file.
    write_file(folder("work") / ".local" / "bin" / "claude", "");
    CurrentFolder in_work(folder("work"));
    ScopedEnv empty_home("HOME", "");
    EXPECT_EQ(find_claude_binary(), std::nullopt);

    // USERPROFILE stands in for it, as for an unset HOME.
    write_file(m_home.path() / ".local" / "bin" / "claude", "");
    ScopedEnv profile("USERPROFILE", m_home.path().string());
    EXPECT_EQ(find_claude_binary(), (m_home.path() / ".local" / "bin" / "claude").string());
}

TEST_F(ClaudeBinary, PathHitComesBeforeTheInstallFolder)
{
    write_file(m_home.path() / ".local" / "bin" / "claude", "");
    auto on_path = program("bin");
    ScopedEnv path("PATH", folder("bin").string());
    EXPECT_EQ(find_claude_binary(), on_path);

    // An unset PATH is no error: the search goes straight on to the install folder.
    ScopedEnv no_path("PATH", std::nullopt);
    EXPECT_EQ(find_claude_binary(), (m_home.path() / ".local" / "bin" / "claude").string());
}
