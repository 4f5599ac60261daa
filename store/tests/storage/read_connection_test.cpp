// The connection a thread keeps for the store's reading calls: it must read
// what is on disk now, as a connection opened for the call would.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "orvalt/storage/session_store.hpp"
#include "storage_fixture.hpp"

namespace orvalt::storage::testing {
namespace {

using KeptConnectionTest = StoreTest;

// Sorted, because rows from insert_project all share one creation time and their order in a list
// says nothing.
std::vector<std::string> titles_of(std::vector<Project> const& projects)
{
    std::vector<std::string> titles;
    for (auto const& project : projects)
        titles.push_back(project.title);
    std::ranges::sort(titles);
    return titles;
}

// The flush before returning lets callers read the atoms at once, also through other connections.
Uuid session_with_atoms(std::string const& project_id, std::vector<std::string> const& contents)
{
    auto id = Uuid::v4();
    auto store = SessionStore::create({ .session_id = id, .project_id = project_id });
    for (auto const& content : contents)
        store.add_atom(make_atom(id, content));
    store.flush();
    return id;
}

// Writes through the caller's connection, past the store's own calls. The title also serves as id
// and slug, so a title can be used only once per database.
void insert_project(SQLite::Database& database, std::string const& title)
{
    SQLite::Statement insert(database,
        "INSERT INTO projects (id, title, slug, created_at, updated_at) VALUES (?1, ?1, ?1, '2026-01-01', "
        "'2026-01-01')");
    insert.bind(1, title);
    insert.exec();
}

TEST_F(KeptConnectionTest, EveryReadSeesWhatAnotherConnectionCommittedAndLeavesNoReadOpen)
{
    auto project = new_project();
    auto first = session_with_atoms(project, { "alpha one" });
    // These reads come before the outside write, so the later ones run on a connection that has
    // already read the older state.
    ASSERT_EQ(list_sessions(project).size(), 1u);
    ASSERT_EQ(search_sessions(project, "alpha").size(), 1u);

    auto second = Uuid::v4().to_string();
    {
        auto database = raw();
        // The start in 2030 puts this session ahead of the first one in the list, as listed[0]
        // expects.
        SQLite::Statement session(database,
            "INSERT INTO sessions (id, project_id, started_at, saved) VALUES (?1, ?2, '2030-01-01', 0)");
        session.bind(1, second);
        session.bind(2, project);
        session.exec();
        // No search row is written here: the triggers on atoms add the text, which is how the
        // searches below find it.
        SQLite::Statement atom(database,
            "INSERT INTO atoms (id, session_id, atom_type, content, collapsed, source, received_at) "
            "VALUES (?1, ?2, 'AgentNote', 'alpha two', 0, 'Stdout', '2030-01-01T00:00:00.000Z')");
        atom.bind(1, Uuid::v4().to_string());
        atom.bind(2, second);
        atom.exec();
        insert_project(database, "Other");
    }
    auto listed = list_sessions(project);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, second);
    // "alpha" is in both sessions, "two" only in the one written from outside.
    EXPECT_EQ(search_sessions(project, "alpha").size(), 2u);
    EXPECT_EQ(search_sessions(project, "two").size(), 1u);
    EXPECT_EQ(load_session(second).size(), 1u);
    EXPECT_EQ(get_session(second).atom_count, 1u);
    EXPECT_EQ(titles_of(list_projects()), (std::vector<std::string> { "Other", "Project" }));
    EXPECT_EQ(load_session(first.to_string()).size(), 1u);

    // A checkpoint that must wait for every reader finishes at once: no
    // read transaction is held between calls.
    auto database = raw();
    SQLite::Statement checkpoint(database, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.executeStep());
    EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0);
}

TEST_F(KeptConnectionTest, DatabaseReplacedUnderItIsReadAndLeftWhole)
{
    auto old_project = new_project("Old");
    auto old_session = session_with_atoms(old_project, { "kept words" });
    // Makes this thread read the old file first, so that its connection is on that file when the
    // path changes hands.
    ASSERT_EQ(list_sessions(old_project).size(), 1u);

    // The file is moved aside with its journal files and a new database
    // made at the path, which another connection holds with a commit of
    // its own not yet copied into the file.
    auto moved = [&](std::filesystem::path const& file) { return file.string() + ".aside"; };
    std::vector<std::filesystem::path> files;
    // Commits may still sit in the -wal file, so it has to move with its database; left behind, it
    // would lie beside a new database it does not belong to. SQLite removes both journal files
    // when the last connection closes, so either may be absent.
    for (auto const* suffix : { "", "-wal", "-shm" })
        files.push_back(db_file().string() + suffix);
    for (auto const& file : files) {
        if (std::filesystem::exists(file))
            std::filesystem::rename(file, moved(file));
    }
    new_project("New");
    // Held in an optional so that it can be closed halfway through the test, before the files are
    // swapped back.
    std::optional<SQLite::Database> holder(raw());
    insert_project(*holder, "Held");

    EXPECT_EQ(titles_of(list_projects()), (std::vector<std::string> { "Held", "New" }));
    EXPECT_TRUE(list_sessions(old_project).empty());
    // A second commit after the switch shows that reads go on following the new file, not just
    // that it was opened once.
    insert_project(*holder, "Later");
    EXPECT_EQ(titles_of(list_projects()), (std::vector<std::string> { "Held", "Later", "New" }));
    holder.reset();
    // Giving up the connection to the old file must not disturb the new one's journal, where
    // "Held" and "Later" may still wait. All three projects have to be there once the holder is
    // closed.
    EXPECT_EQ(query_text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM projects"), 3);

    // The old file put back in its place is read again, whole.
    for (auto const& file : files) {
        // Removed even when nothing was set aside under that name, or a journal of the new
        // database would stay next to the old file. Removing a missing file is no error.
        std::filesystem::remove(file);
        if (std::filesystem::exists(moved(file)))
            std::filesystem::rename(moved(file), file);
    }
    EXPECT_EQ(titles_of(list_projects()), (std::vector<std::string> { "Old" }));
    ASSERT_EQ(list_sessions(old_project).size(), 1u);
    EXPECT_EQ(load_session(old_session.to_string()).size(), 1u);
}

TEST_F(KeptConnectionTest, ThreadsReadOnConnectionsOfTheirOwnWhileAtomsArrive)
{
    constexpr int ATOMS = 200;
    auto project = new_project();
    auto id = Uuid::v4();
    auto store = SessionStore::create({ .session_id = id, .project_id = project });
    // list_sessions leaves out sessions without atoms, so the readers would count faults if they
    // started before this one was stored.
    store.add_atom(make_atom(id, "first"));
    store.flush();

    std::atomic<bool> writing { true };
    std::atomic<int> faults { 0 };
    auto reader = [&] {
        std::size_t seen = 0;
        while (writing.load()) {
            // An exception leaving a thread's function would end the whole program, so it is
            // counted as a fault instead.
            try {
                // Loaded before listing, on purpose: if 5 atoms are loaded and one more arrives,
                // the list says 6, which is fine, while 4 would be a stale read. The other way
                // round, a correct list could be behind the load.
                auto atoms = load_session(id.to_string()).size();
                auto listed = list_sessions(project);
                // Counts only grow, and the list is never behind the load
                // that came before it.
                if (atoms < seen || listed.size() != 1 || listed[0].atom_count < atoms)
                    ++faults;
                seen = atoms;
            } catch (std::exception const&) {
                ++faults;
            }
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back(reader);
    // Starts at 1 because "first" is already stored: 199 more make the 200 checked at the end. A
    // flush for each atom gives the readers many separate commits to meet.
    for (int i = 1; i < ATOMS; ++i) {
        store.add_atom(make_atom(id, "more"));
        store.flush();
    }
    // Has to come before the joins, since the readers loop until it is cleared.
    writing.store(false);
    for (auto& thread : readers)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(load_session(id.to_string()).size(), static_cast<std::size_t>(ATOMS));
}

}
}
