/*
 * Tests find_in_path, which looks for a program by name in a colon-separated list of folders. The
 * fixture builds a temporary tree with runnable files, a file without execute permission, a link,
 * a folder named like the program and a folder whose name is not UTF-8. The tests then check which
 * candidate is chosen and that the current folder is never used.
 */
#include "orvalt/core/path_search.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "testkit/temp_home.hpp"

namespace orvalt::inline core {

namespace {

namespace fs = std::filesystem;

class PathSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_root / "empty");
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "other");
        fs::create_directories(m_root / "folder" / "tool");
        make_program(m_root / "bin" / "tool", 0755);
        make_program(m_root / "other" / "tool", 0755);
        fs::create_directories(m_root / "noexec");
        make_program(m_root / "noexec" / "tool", 0644);
        fs::create_symlink(m_root / "bin" / "tool", m_root / "empty" / "linked");
        // This folder holds a runnable tool, so skipping it must come from its name, which is not
        // valid UTF-8.
        fs::create_directories(m_root / "\xff");
        make_program(m_root / "\xff" / "tool", 0755);
    }

    static void make_program(fs::path const& path, mode_t mode)
    {
        // The temporary stream closes at the end of this statement, so the mode is set on a
        // finished file. It has to be set by hand because a newly created file is not executable.
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
    }

    std::string dir(std::string const& name) const { return (m_root / name).string(); }

    // Must stay above m_root: members are initialised in the order of declaration, and m_root
    // takes its path from here.
    testkit::TempHome m_home;
    fs::path m_root = m_home.path();
};

}

TEST_F(PathSearch, TakesTheFirstAbsoluteFolderHoldingAnExecutableFile)
{
    struct Case {
        std::string what;
        std::string name;
        std::string search;
        std::optional<fs::path> found;
    };
    // Rows that skip a candidate put a good folder behind it, which shows that the search goes on.
    // For "bin/tool" the file does exist below the root, so simply joining folder and name would
    // find it. An empty name would join to the folder itself.
    Case const cases[] {
        { "first folder wins", "tool", dir("bin") + ":" + dir("other"), m_root / "bin" / "tool" },
        { "a folder by that name is no program", "tool", dir("folder") + ":" + dir("other"), m_root / "other" / "tool" },
        { "a file that may not run is passed over", "tool", dir("noexec") + ":" + dir("other"), m_root / "other" / "tool" },
        { "a link to a program counts", "linked", dir("empty"), m_root / "empty" / "linked" },
        { "found nowhere", "tool", dir("empty"), std::nullopt },
        { "empty search", "tool", "", std::nullopt },
        { "empty name", "", dir("bin"), std::nullopt },
        { "a name with a slash is not searched", "bin/tool", m_root.string(), std::nullopt },
        { "a trailing colon adds no folder", "tool", dir("empty") + ":", std::nullopt },
        { "non-UTF-8 entries are skipped", "tool", dir("\xff") + ":" + dir("other"), m_root / "other" / "tool" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find_in_path(c.name, c.search), c.found);
    }
}

TEST_F(PathSearch, NeverSearchesTheCurrentFolder)
{
    // Empty entries and relative ones would both resolve against wherever
    // this process happens to run.
    auto here = fs::current_path();
    // This folder holds a runnable tool, so an entry resolved against the current folder would be
    // found; even "../bin" leads back here.
    fs::current_path(m_root / "bin");
    for (std::string search : { "", ":", "::", ".", "./", "bin", "../bin" }) {
        SCOPED_TRACE(search);
        EXPECT_EQ(find_in_path("tool", search), std::nullopt);
    }
    // From the root the relative entry "bin" would lead to bin/tool, and it still must not match.
    fs::current_path(m_root);
    EXPECT_EQ(find_in_path("tool", "bin"), std::nullopt);
    // The current folder belongs to the whole process, so it is put back before the temporary tree
    // goes away.
    fs::current_path(here);
}

}
