/*
 * Checks how a failed upload is stored on disk: which folder is used, what the file holds, and
 * which session ids may name one. Each test works in a temporary home folder and looks at the
 * files afterwards, because queue_pending_upload reports nothing to its caller. A write that can't
 * succeed must therefore leave the disk as it was.
 */
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "orvalt/veltis/pending_queue.hpp"
#include "testkit/files.hpp"
#include "testkit/temp_home.hpp"
#include "veltis_test_support.hpp"

using namespace orvalt;
using namespace orvalt::veltis;
using testkit::read_file;
using testkit::write_file;
using testkit::at;
namespace fs = std::filesystem;

namespace {

constexpr char const* SESSION_ID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Takes the id as plain text, so the tests can also pass ids that must not become file names.
SessionProcessRequest request_for(std::string session_id)
{
    return { "proj", std::move(session_id), at("2025-06-01T10:00:00Z"), at("2025-06-01T10:05:00Z"), {} };
}

// Goes into subfolders and lists everything, so a left-over temporary file would be seen. Sorted
// because directory iteration has no fixed order.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST(PendingDir, TakesUserProfileBeforeHome)
{
    testkit::TempHome home;
    testkit::ScopedEnv environment;
    EXPECT_EQ(pending_dir(), home.path() / ".orvalt" / "veltis_pending");

    environment.set("USERPROFILE", "/profile");
    EXPECT_EQ(pending_dir(), fs::path("/profile/.orvalt/veltis_pending"));

    // An empty variable names no folder; the queue would otherwise land
    // under the current folder. Nor does one that is not UTF-8.
    for (auto const* unusable : { "", "/caf\xE9" }) {
        environment.set("USERPROFILE", unusable);
        EXPECT_EQ(pending_dir(), home.path() / ".orvalt" / "veltis_pending");
    }

    // Passing nullopt removes the variable. With neither one set there is no folder to fall back
    // on.
    environment.set("USERPROFILE", std::nullopt);
    environment.set("HOME", std::nullopt);
    EXPECT_EQ(pending_dir(), std::nullopt);
}

TEST(QueuePendingUpload, WritesOneCompactFilePerSessionAndReplacesIt)
{
    testkit::TempHome home;
    auto file = home.data_dir() / "veltis_pending" / (std::string(SESSION_ID) + ".json");

    queue_pending_upload(request_for(SESSION_ID), 1, at("2025-06-01T10:05:01.5Z"));
    // Fractions are written only when there are some, and then in milliseconds: 10:05:01.5 becomes
    // "10:05:01.500Z", while 10:00:00 stays without.
    EXPECT_EQ(read_file(file),
        R"({"body":{"projectSlug":"proj","orvaltSessionId":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",)"
        R"("startedAt":"2025-06-01T10:00:00Z","closedAt":"2025-06-01T10:05:00Z","atoms":[]},)"
        R"("attempts":1,"first_failed_at":"2025-06-01T10:05:01.500Z"})");

    // Nothing is merged with the older entry: both the count and the time of the first failure are
    // taken from this call, so a caller has to pass the old time on to keep it.
    queue_pending_upload(request_for(SESSION_ID), 3, at("2025-06-02T00:00:00Z"));
    auto entry = PendingEntry::from_json_text(read_file(file));
    EXPECT_EQ(entry.attempts, 3u);
    EXPECT_EQ(entry.first_failed_at, at("2025-06-02T00:00:00Z"));
    EXPECT_EQ(names_in(home.data_dir() / "veltis_pending"), (std::vector<std::string> { std::string(SESSION_ID) + ".json" }));
}

TEST(QueuePendingUpload, OnlyACanonicalIdNamesAFile)
{
    testkit::TempHome home;
    // Upper case, missing dashes and braces are other spellings of a valid id, yet they are
    // refused too. That leaves one possible file name for each session.
    for (char const* id : { "../../escaped", "/tmp/absolute", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
             "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", "", "x" }) {
        SCOPED_TRACE(id);
        queue_pending_upload(request_for(id), 1, at("2025-06-01T10:05:01Z"));
    }
    // The refusal comes before any folder is made: not even ".orvalt" exists.
    EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(QueuePendingUpload, AFailedWriteLeavesNoHalfFile)
{
    testkit::TempHome home;
    auto folder = home.data_dir() / "veltis_pending";
    // A folder with content where the entry must go: the rename fails.
    fs::create_directories(folder / (std::string(SESSION_ID) + ".json") / "obstacle");
    queue_pending_upload(request_for(SESSION_ID), 1, at("2025-06-01T10:05:01Z"));
    // Only the obstacle is left, so the temporary file was removed after the failed rename.
    EXPECT_EQ(names_in(folder),
        (std::vector<std::string> { std::string(SESSION_ID) + ".json", std::string(SESSION_ID) + ".json/obstacle" }));
}

TEST(QueuePendingUpload, AQueueFolderThatCannotBeMadeLosesTheUploadQuietly)
{
    testkit::TempHome home;
    fs::create_directories(home.data_dir());
    write_file(home.data_dir() / "veltis_pending", "a file, not a folder");
    queue_pending_upload(request_for(SESSION_ID), 1, at("2025-06-01T10:05:01Z"));
    EXPECT_EQ(read_file(home.data_dir() / "veltis_pending"), "a file, not a folder");
}
