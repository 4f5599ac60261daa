/*
 * Checks the dialog commands and the path test. `FakePicker` takes the place of real dialogs: it
 * stores the callback it is handed, and the test later calls or drops that callback, which
 * completes the future returned by `start`. A test can so hold several calls open at once and
 * finish them in an order of its own. It waits for each dialog to open before using its index,
 * because the call may reach the picker after `start` has returned.
 */
#include "dispatch_fixture.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace testkit;
using commands::Picker;

namespace {

// A picker whose dialogs stay open until the test closes them, in any order.
class FakePicker final : public Picker {
public:
    using Done = std::function<void(std::optional<std::string>)>;

    void pick(Kind kind, Done done) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_open.push_back({ kind, std::move(done) });
        }
        m_opened.notify_all();
    }

    std::size_t open_count()
    {
        std::lock_guard lock(m_mutex);
        return m_open.size();
    }

    // Waits until `count` dialogs are open.
    void wait_for(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::seconds(20), [&] { return m_open.size() >= count; });
        // Asks for the exact count, so a dialog too many fails as well. Closed and dropped dialogs
        // still count, as entries are never taken out.
        ASSERT_EQ(m_open.size(), count);
    }

    Kind kind(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_open.at(index).kind;
    }

    // Closes one dialog with a choice or a cancel; `times` answers beyond the
    // first must change nothing.
    void close(std::size_t index, std::optional<std::string> const& chosen, int times = 1)
    {
        // The callback is copied under the lock and called outside it, so it may open another
        // dialog without a deadlock. The original stays in the list.
        Done done;
        {
            std::lock_guard lock(m_mutex);
            done = m_open.at(index).done;
        }
        for (int i = 0; i < times; ++i)
            done(chosen);
    }

    // Drops a dialog's callback without calling it, as a failed dialog might.
    void drop(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        // Clearing the stored function destroys what it captured, which is the only sign the
        // waiting call gets.
        m_open.at(index).done = nullptr;
    }

private:
    struct Dialog {
        Kind kind;
        Done done;
    };
    std::mutex m_mutex;
    std::condition_variable m_opened;
    // Guarded by `m_mutex`. It is only appended to, so an index is the order of opening and stays
    // valid for the whole test.
    std::vector<Dialog> m_open;
};

// Limits the wait so that a lost answer fails the test and does not hang it. `get` empties the
// future, so one that has answered cannot be passed again.
Answer wait(std::future<Answer>& answer)
{
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return { false, "<no answer>" };
    return answer.get();
}

}

TEST(PickerCommands, WithoutAPickerNothingIsChosen)
{
    Fixture f;
    EXPECT_EQ(f.call("pick_directory").text, "null");
    EXPECT_EQ(f.call("pick_file", { { "ignored", 1 } }).text, "null");
}

TEST(PickerCommands, EachDialogAnswersItsOwnCall)
{
    auto picker = std::make_shared<FakePicker>();
    Fixture f(picker);

    auto folder = f.start("pick_directory");
    // Waiting before the next start fixes which index belongs to which call.
    picker->wait_for(1);
    EXPECT_EQ(picker->kind(0), Picker::Kind::Folder);
    auto first_file = f.start("pick_file");
    picker->wait_for(2);
    auto second_file = f.start("pick_file");
    picker->wait_for(3);
    EXPECT_EQ(picker->kind(1), Picker::Kind::File);
    EXPECT_EQ(picker->kind(2), Picker::Kind::File);

    // The window keeps working while the dialogs are open.
    EXPECT_EQ(f.call("file_exists", { { "path", "/" } }).text, "true");

    // Closing the second file dialog answers only the second call.
    picker->close(2, "/home/me/b.txt", 2);
    auto second = wait(second_file);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.text, R"("/home/me/b.txt")");
    // A zero wait only polls: the first file call must still be pending, though its dialog opened
    // before the one just closed.
    EXPECT_EQ(first_file.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    picker->close(1, std::nullopt); // cancelled
    EXPECT_EQ(wait(first_file).text, "null");
    picker->close(0, std::string("/home/me/\xff dir")); // not UTF-8
    EXPECT_EQ(wait(folder).text, "\"/home/me/\xEF\xBF\xBD dir\"");

    // A dialog that goes away without answering counts as cancelled.
    auto dropped = f.start("pick_directory");
    picker->wait_for(4);
    picker->drop(3);
    EXPECT_EQ(wait(dropped).text, "null");
}

TEST(FileCommands, FileExistsFollowsLinksAndTakesThePathAsItStands)
{
    Fixture f;
    auto root = f.home.path();
    write_file(root / "file.txt", "x");
    write_file(root / "back\\slash", "x");
    std::filesystem::create_directories(root / "dir");
    std::filesystem::create_symlink(root / "file.txt", root / "good-link");
    std::filesystem::create_symlink(root / "missing", root / "dangling-link");

    struct Case {
        std::string path;
        bool exists;
    };
    // A link counts by its target, and a backslash is part of a name, not a separator. The last
    // two rows hold a NUL: cut there, they would read as `file.txt` and `/`, which exist, so false
    // shows that the whole string counts.
    Case const cases[] = {
        { (root / "file.txt").string(), true },
        { (root / "dir").string(), true },
        { (root / "dir/").string(), true },
        { (root / "good-link").string(), true },
        { (root / "dangling-link").string(), false },
        { (root / "dir" / "missing").string(), false },
        { (root / "file.txt" / "below").string(), false },
        { (root / "back\\slash").string(), true },
        { (root / "back/slash").string(), false },
        { "", false },
        { ".", true },
        { (root / "file.txt").string() + std::string("\0.d", 3), false },
        { std::string("/\0", 2), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(f.call("file_exists", { { "path", c.path } }).text, c.exists ? "true" : "false");
    }

    EXPECT_THAT(f.error("file_exists"), testing::StartsWith("invalid args `path` for command `file_exists`: command file_exists missing required key path"));
    EXPECT_THAT(f.error("file_exists", { { "path", 5 } }), testing::StartsWith("invalid args `path` for command `file_exists`: invalid type"));
}
