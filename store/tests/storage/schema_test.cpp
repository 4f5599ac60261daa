#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sqlite3.h>

#include <barrier>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "orvalt/core/error.hpp"
#include "orvalt/core/data_folder.hpp"
#include "storage_fixture.hpp"
#include "testkit/scoped_env.hpp"

namespace orvalt::storage::testing {
namespace {

using SchemaTest = StoreTest;

// A database as an older program left it: its own schema, one row of data,
// and the given version row (none when empty).
void make_old_database(SQLite::Database& database, std::optional<std::string> version_value)
{
    database.exec("PRAGMA journal_mode=WAL");
    database.exec("CREATE TABLE schema_version (version INTEGER NOT NULL DEFAULT 0)");
    database.exec("CREATE TABLE projects (id TEXT PRIMARY KEY, title TEXT NOT NULL, slug TEXT NOT NULL UNIQUE, "
                  "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    database.exec("INSERT INTO projects VALUES ('old', 'Old', 'old', 't', 't')");
    if (version_value)
        database.exec("INSERT INTO schema_version (version) VALUES (" + *version_value + ")");
}

// Tells which other threads wait for a lock of the database: while it lives,
// the default SQLite file system is a copy of the old one whose sleep
// (SQLite's busy wait sleeps through it) notes the thread that called it.
class LockWaiters {
public:
    LockWaiters()
        : m_base(sqlite3_vfs_find(nullptr))
        , m_vfs(*m_base)
        , m_own_thread(std::this_thread::get_id())
    {
        s_current = this;
        m_vfs.zName = "orvalt-test-lock-waiters";
        m_vfs.xSleep = &LockWaiters::sleep;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~LockWaiters()
    {
        sqlite3_vfs_unregister(&m_vfs);
        s_current = nullptr;
    }
    LockWaiters(LockWaiters const&) = delete;
    LockWaiters& operator=(LockWaiters const&) = delete;

    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_threads.clear();
    }
    // Waits until `count` threads have slept; the bound only keeps a broken
    // test from hanging.
    bool wait_for(std::size_t count)
    {
        std::unique_lock guard(m_mutex);
        return m_slept.wait_for(guard, std::chrono::seconds(30), [&] { return m_threads.size() >= count; });
    }

private:
    static int sleep(sqlite3_vfs*, int microseconds)
    {
        auto* self = s_current;
        if (std::this_thread::get_id() != self->m_own_thread) {
            std::lock_guard guard(self->m_mutex);
            self->m_threads.insert(std::this_thread::get_id());
        }
        self->m_slept.notify_all();
        return self->m_base->xSleep(self->m_base, microseconds);
    }

    static inline LockWaiters* s_current = nullptr;
    sqlite3_vfs* m_base;
    sqlite3_vfs m_vfs;
    std::thread::id m_own_thread;
    std::mutex m_mutex;
    std::condition_variable m_slept;
    std::set<std::thread::id> m_threads;
};

TEST_F(SchemaTest, FirstOpenMakesThePrivateFolderAndTheCurrentSchema)
{
    open_connection();

    struct stat info { };
    ASSERT_EQ(::stat(m_home.data_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(query_text("SELECT version FROM schema_version"), "3");
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM schema_version"), 1);
    EXPECT_EQ(query_text("PRAGMA journal_mode"), "wal");

    auto database = raw();
    SQLite::Statement objects(database,
        "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex_%' "
        "AND name NOT LIKE 'sessions_fts_%' AND name NOT LIKE 'search_text_%' ORDER BY rowid");
    std::vector<std::string> names;
    while (objects.executeStep())
        names.push_back(objects.getColumn(0).getString());
    std::vector<std::string> expected { "table schema_version", "table projects", "table sessions", "table atoms",
        "index idx_atoms_session", "index idx_sessions_project", "index idx_sessions_saved", "table sessions_fts",
        "trigger fts_atoms_insert", "trigger fts_sessions_title", "table search_state", "table search_session_keys",
        "table search_text", "trigger search_atoms_insert", "trigger search_atoms_delete",
        "trigger search_sessions_title", "trigger search_sessions_delete", "index idx_atoms_session_time" };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(query_text("SELECT sql FROM sqlite_master WHERE name = 'sessions_fts'"),
        "CREATE VIRTUAL TABLE sessions_fts USING fts5(session_id UNINDEXED, body, tokenize='unicode61')");
}

TEST_F(SchemaTest, OpenFailuresAreClearErrors)
{
    auto folder = m_home.data_dir();
    auto path = (folder / "orvalt.db").string();

    // No home at all: nothing is made.
    {
        testkit::ScopedEnv no_home("HOME", std::nullopt);
        no_home.unset("USERPROFILE");
        EXPECT_EQ(error_of([] { open_connection(); }), "HOME directory non trovata");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));

    // A regular file standing where the data folder must be.
    std::ofstream(folder) << "obstacle";
    EXPECT_NE(error_of([] { open_connection(); }), "<no error>");
    std::filesystem::remove(folder);

    // A folder standing where the database file must be.
    std::filesystem::create_directories(folder / "orvalt.db");
    EXPECT_EQ(error_of([] { open_connection(); }), "apertura DB: " + path);
    std::filesystem::remove(folder / "orvalt.db");

    // A file that is not a database is left as it was.
    std::ofstream(path, std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(error_of([] { open_connection(); }), "file is not a database");
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);
}

TEST_F(SchemaTest, OldVersionsAreEmptiedAndRebuilt)
{
    for (auto const& version : { std::optional<std::string>(), std::optional<std::string>("0"),
             std::optional<std::string>("1"), std::optional<std::string>("2") }) {
        SCOPED_TRACE(version.value_or("no row"));
        std::filesystem::remove_all(m_home.data_dir());
        {
            auto database = raw();
            make_old_database(database, version);
            if (version == "2")
                database.exec("INSERT INTO schema_version (version) VALUES (1)");
        }
        open_connection();
        EXPECT_EQ(query_count("SELECT COUNT(*) FROM projects"), 0);
        // Every row is set, not only the first.
        EXPECT_EQ(query_count("SELECT COUNT(*) FROM schema_version WHERE version <> 3"), 0);
        EXPECT_EQ(query_text("SELECT version FROM schema_version"), "3");
        // The rebuilt table has the current columns.
        EXPECT_NO_THROW(create_project({ .title = "New", .color = "#fff" }));
    }
}

TEST_F(SchemaTest, NewerVersionIsKeptAndMissingPartsAreMade)
{
    auto id = new_project("Kept");
    {
        auto database = raw();
        database.exec("UPDATE schema_version SET version = 4");
        database.exec("DROP INDEX idx_sessions_saved");
        database.exec("DROP TRIGGER fts_sessions_title");
    }
    open_connection();
    EXPECT_EQ(query_text("SELECT version FROM schema_version"), "4");
    EXPECT_EQ(query_text("SELECT title FROM projects"), "Kept");
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_sessions_saved', "
                          "'fts_sessions_title')"),
        2);
    EXPECT_EQ(get_project(id).title, "Kept");
}

// Reading the version as "no row" for any failure would insert a 0 and empty
// a current database.
TEST_F(SchemaTest, UnreadableVersionFailsTheOpenAndKeepsTheData)
{
    struct Case {
        char const* value;
        char const* error;
    };
    Case const cases[] {
        { "'three'", "Invalid column type Text at index: 0, name: version" },
        { "1.5", "Invalid column type Real at index: 0, name: version" },
        { "-1", "schema version out of range: -1" },
        { "4294967296", "schema version out of range: 4294967296" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value);
        std::filesystem::remove_all(m_home.data_dir());
        {
            auto database = raw();
            make_old_database(database, c.value);
        }
        EXPECT_EQ(error_of([] { open_connection(); }), c.error);
        EXPECT_EQ(query_text("SELECT title FROM projects"), "Old");
        EXPECT_EQ(query_count("SELECT COUNT(*) FROM schema_version"), 1);
    }
}

TEST_F(SchemaTest, OldDatabaseLockedPastTheTimeOutFailsAndKeepsTheData)
{
    auto holder = raw();
    make_old_database(holder, "1");
    holder.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(error_of([] { open_connection(); }), "database is locked");
    holder.exec("ROLLBACK");
    EXPECT_EQ(query_text("SELECT title FROM projects"), "Old");
    EXPECT_EQ(query_text("SELECT version FROM schema_version"), "1");
}

// If an ordinary open needed the write lock, it would wait out the time-out
// behind the other writer and fail.
TEST_F(SchemaTest, CurrentDatabaseOpensWhileAnotherConnectionWrites)
{
    auto project_id = new_project();
    auto writer = raw();
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("UPDATE projects SET title = 'changing'");
    EXPECT_EQ(get_project(project_id).title, "Project");
    writer.exec("COMMIT");
}

TEST_F(SchemaTest, ConcurrentOpenersRebuildOnceAndLaterRowsSurvive)
{
    constexpr int OPENERS = 4;
    LockWaiters waiters;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(m_home.data_dir());
        auto holder = raw();
        make_old_database(holder, "1");
        // Holding the write lock makes every opener read the old version and
        // queue for the lock (the only lock an opener waits for); they are
        // let go together once each of them waits.
        waiters.clear();
        holder.exec("BEGIN IMMEDIATE");
        std::vector<std::string> errors(OPENERS);
        std::vector<std::thread> openers;
        openers.reserve(OPENERS);
        for (int i = 0; i < OPENERS; ++i) {
            openers.emplace_back(
                [&errors, i] { errors[i] = error_of([i] { create_project({ .title = "P" + std::to_string(i) }); }); });
        }
        EXPECT_TRUE(waiters.wait_for(OPENERS));
        holder.exec("ROLLBACK");
        for (auto& opener : openers)
            opener.join();
        for (auto const& error : errors)
            EXPECT_EQ(error, "<no error>");
        EXPECT_EQ(query_count("SELECT COUNT(*) FROM projects"), OPENERS);
        EXPECT_EQ(query_text("SELECT version FROM schema_version"), "3");
    }
}

TEST_F(SchemaTest, DataFolderIsTheHomeFolderOne)
{
    EXPECT_EQ(db_path(), m_home.data_dir() / "orvalt.db");
    EXPECT_FALSE(std::filesystem::exists(db_path()));
    EXPECT_TRUE(std::filesystem::is_directory(m_home.data_dir()));
}

}
}
