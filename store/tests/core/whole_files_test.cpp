/*
 * Checks reading and replacing whole files against a real temporary folder, a fresh one for each
 * test. A write goes through AtomicFile in the order create, write, commit; until the commit, the
 * data sits in a temporary file beside the target and the target keeps its old content. Several
 * tests therefore count the folder's entries afterwards, to show that no temporary file stays
 * behind. The sweep test covers the temporaries that a dead process would leave.
 */
#include "orvalt/core/whole_files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <system_error>

#include "testkit/temp_home.hpp"

namespace orvalt::files {

namespace fs = std::filesystem;

TEST(ReadWholeFile, ReadsRegularFilesUpToTheCapAndNothingElse)
{
    testkit::TempHome home;
    auto path = home.path() / "state.json";
    constexpr std::size_t LIMIT = 8;
    struct Case {
        char const* what;
        std::function<void()> make;
        int error; // 0: read succeeds with "12345678"
    };
    // The error tells the kind of file apart from its size. `/dev/zero` never ends, and a plain
    // blocking open of a FIFO for reading waits for a writer, so a reader that relied on the cap
    // alone would report the wrong error or hang. Links are followed: what counts is the file they
    // point at.
    Case const cases[] {
        { "a file at the cap", [&] { std::ofstream(path) << "12345678"; }, 0 },
        // clang-format off
        { "a link to a regular file", [&] {
             std::ofstream(home.path() / "target") << "12345678";
             fs::create_symlink(home.path() / "target", path);
         }, 0 },
        // clang-format on
        { "a file one byte over the cap", [&] { std::ofstream(path) << "123456789"; }, EFBIG },
        { "a folder", [&] { fs::create_directory(path); }, EISDIR },
        { "a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, EINVAL },
        { "a FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, EINVAL },
        { "nothing there", [] {}, ENOENT },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path. Without this, mkfifo would find the link of the case before
        // it, and an ofstream would write through a leftover link. On a link, remove_all takes the
        // link and not its target.
        fs::remove_all(path);
        c.make();
        try {
            EXPECT_EQ(read_whole_file(path, LIMIT), "12345678");
            // Reached only when the read did not throw, so a case that expects an errno fails here
            // if the read wrongly succeeds.
            EXPECT_EQ(c.error, 0);
        } catch (std::system_error const& error) {
            EXPECT_EQ(error.code().value(), c.error) << error.what();
        }
    }
}

TEST(AtomicFile, ATargetNamedAtTheLongestNameIsWrittenAndLeavesNoTemporaryFile)
{
    testkit::TempHome home;
    // 255 bytes is the usual limit for one file name on Linux. Adding a suffix such as
    // `.tmp-Ab12Cd` to the full name would make 266 and the create would fail, so the temporary
    // name cannot simply be the target's name plus a suffix.
    auto path = home.path() / std::string(255, 'n');
    replace_file(path, "whole");
    EXPECT_EQ(read_whole_file(path), "whole");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AnUncommittedFileLeavesTheTargetAlone)
{
    testkit::TempHome home;
    auto path = home.path() / "state.json";
    std::ofstream(path) << "old";
    {
        // The inner scope ends the life of `file` without a commit; its destructor has to remove
        // the temporary file, which the entry count of 1 below confirms.
        auto file = core::AtomicFile::create(path);
        file.write("new");
        EXPECT_TRUE(fs::exists(file.temporary_path()));
    }
    EXPECT_EQ(read_whole_file(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, AFileOfAnOpenFolderLandsInThatFolderWhateverItsPathNamesNow)
{
    testkit::TempHome home;
    fs::create_directories(home.path() / "docs");
    fs::create_directories(home.path() / "elsewhere");
    // The descriptor stays tied to the folder itself, not to its name, so the rename below does
    // not change where it leads.
    core::UniqueFd folder(::open((home.path() / "docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    // The folder moves and a link takes its place once it is open.
    fs::rename(home.path() / "docs", home.path() / "moved");
    // A write that resolved the old path again would follow this link and land in `elsewhere`,
    // which is why that folder must still be empty at the end.
    fs::create_symlink(home.path() / "elsewhere", home.path() / "docs");
    // Named as a temporary of `notes.txt` and backdated below, so that writing the same target
    // clears it away. With a fresh time it would look like a write still under way.
    auto stale = home.path() / "moved" / "notes.txt.tmp-Ab12Cd";
    std::ofstream(stale) << "left by a copy that died";
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::minutes(2));

    auto file = core::AtomicFile::create_in(folder.get(), "notes.txt");
    file.write("whole");
    file.commit();
    EXPECT_EQ(read_whole_file(home.path() / "moved" / "notes.txt"), "whole");
    EXPECT_EQ(fs::status(home.path() / "moved" / "notes.txt").permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::is_empty(home.path() / "elsewhere"));

    // The name must be a single plain component. A separator or a dot name could lead out of the
    // open folder, so it is refused with EINVAL before anything is created; the final count of 1
    // is `notes.txt` alone.
    for (auto const* name : { "", ".", "..", "a/b", "../notes.txt" }) {
        SCOPED_TRACE(name);
        try {
            core::AtomicFile::create_in(folder.get(), name);
            ADD_FAILURE() << "created";
        } catch (std::system_error const& error) {
            EXPECT_EQ(error.code().value(), EINVAL);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / "moved"), fs::directory_iterator()), 1);
}

// The sweep of a folder that is not ours alone (Downloads): our own naming
// for a file it owns, a regular file, and old enough that no write of
// another instance can still be under way; nothing else is touched.
TEST(AtomicFile, LeftoverSweepRemovesOnlyOwnStaleTemporaries)
{
    testkit::TempHome home;
    auto folder = home.path();
    auto const old_time = fs::file_time_type::clock::now() - 2 * core::STALE_TEMPORARY_AGE;
    auto const recent_time = fs::file_time_type::clock::now() - std::chrono::seconds(5);
    auto make = [&](std::string const& name, fs::file_time_type when) {
        std::ofstream(folder / name) << "partial";
        // The time is set after the temporary stream has closed, since writing would move it back
        // to the present.
        fs::last_write_time(folder / name, when);
    };
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    // Only the first two rows meet every condition, which gives the count of 2 below. The others
    // each miss at least one: age, an owned target name, exactly six letters or digits after
    // `.tmp-`, or nothing following them. In `.tmp-Ab12Cd` the target name is empty.
    Case const cases[] = {
        { "settings.json.tmp-Ab12Cd", true, true },
        { "trusted.json.tmp-zzzzzz", true, true },
        { "settings.json.tmp-Ef34Gh", false, false }, // a write under way
        { "notes.json.tmp-Ab12Cd", true, false },     // another file's
        { "settings.json.tmp-Ab12C", true, false },   // five letters
        { "settings.json.tmp-Ab_2Cd", true, false },
        { "settings.json.tmp-Ab12Cd.part", true, false },
        { "settings.json.tmp-", true, false },
        { "settings.json", true, false },
        { ".tmp-Ab12Cd", true, false },
    };
    for (auto const& c : cases)
        make(c.name, c.old ? old_time : recent_time);
    // A link and a folder of our naming are not ours: neither they nor what
    // the link points at go.
    make("target", old_time);
    fs::create_symlink(folder / "target", folder / "settings.json.tmp-Li1k00");
    fs::create_directory(folder / "settings.json.tmp-Fo1der");
    // Old like the removable files, so it is the kind of entry that spares the folder and not its
    // age.
    fs::last_write_time(folder / "settings.json.tmp-Fo1der", old_time);

    // Receives the target name, the part in front of `.tmp-`, and decides whether its temporaries
    // may go.
    auto owned = [](std::string_view target) { return target == "settings.json" || target == "trusted.json"; };
    EXPECT_EQ(core::remove_leftover_temporaries(folder, owned), 2u);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed);
    }
    EXPECT_TRUE(fs::is_symlink(folder / "settings.json.tmp-Li1k00"));
    EXPECT_TRUE(fs::exists(folder / "target"));
    EXPECT_TRUE(fs::is_directory(folder / "settings.json.tmp-Fo1der"));
    // A folder that is not there is no failure.
    EXPECT_EQ(core::remove_leftover_temporaries(folder / "missing", owned), 0u);
}

TEST(AtomicFile, SharedFilesFollowTheUmaskAndPrivateOnesStayTheUsers)
{
    testkit::TempHome home;
    // The umask belongs to the whole process, so it is put back right after the two writes. Shared
    // gives 0666 without the bits of 027, that is 0640; the default access stays at 0600 under
    // this mask.
    auto old_mask = ::umask(027);
    replace_file(home.path() / "shared", "x", core::FileAccess::Shared);
    replace_file(home.path() / "private", "x");
    ::umask(old_mask);
    auto mode = [&](char const* name) { return fs::status(home.path() / name).permissions(); };
    EXPECT_EQ(mode("shared"), fs::perms(0640));
    EXPECT_EQ(mode("private"), fs::perms(0600));
}

}
