/*
 * Exercises the writing of atoms through a SessionStore buffer and their reading with
 * load_session, using raw SQL to inspect or alter the rows in between. add_atom collects atoms and
 * writes them once ten are waiting, flush writes what is left, and save_local_atom stores a single
 * atom without a store. A session row has to exist before its atoms can be written, and a write
 * that fails leaves the buffer as it was for a later try. The last tests change stored rows by
 * hand to separate values that fall back to a default from those that make the load throw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "orvalt/core/error.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "storage_fixture.hpp"

namespace orvalt::storage::testing {
namespace {

using AtomStoreTest = StoreTest;
using namespace std::chrono_literals;

TEST_F(AtomStoreTest, WritesInBlocksOfTenVisibleOnlyAfterCommit)
{
    auto project = new_project();
    auto id = Uuid::v4();
    auto store = SessionStore::create({ .session_id = id, .project_id = project, .command = "do it" });
    // The session row is there as soon as create returns, with saved at 0 and before any atom is
    // added.
    EXPECT_EQ(query_text("SELECT saved || ' ' || command FROM sessions"), "0 do it");

    // Nine atoms stay one short of a block, so the table is still empty afterwards.
    for (int i = 0; i < 9; ++i)
        store.add_atom(make_atom(id, "atom " + std::to_string(i)));
    EXPECT_EQ(store.buffered_count(), 9u);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 0);
    store.add_atom(make_atom(id, "atom 9"));
    EXPECT_EQ(store.buffered_count(), 0u);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 10);
    // The search table gains one row per atom, in step with the atoms table.
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions_fts"), 10);

    store.add_atom(make_atom(id, "last"));
    store.flush();
    // The second flush finds an empty buffer and must do nothing: the total is 10 + 1 = 11.
    store.flush();
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 11);
}

TEST_F(AtomStoreTest, ColumnsAreWrittenInTheStoredForms)
{
    auto project = new_project();
    auto id = Uuid::v4();
    auto other = Uuid::v4();
    auto store = SessionStore::create({ .session_id = id, .project_id = project });
    // The micro atom below belongs to this session, and the foreign key needs its row in place
    // first.
    SessionStore::create({ .session_id = other, .project_id = project });

    auto whole = make_atom(id, "whole", at_second(1'740'000'000));
    whole.atom_type = AtomType::FileTouch;
    whole.file_path = "src/a.rs";
    whole.file_type = FileType::Code;
    whole.action = FileAction::Create;
    whole.collapsed = true;
    whole.source = AtomSource::Stderr;
    // The three times differ only in their fraction, to show how many digits are stored: none for
    // a whole second, three for 500 ms and six for 1 µs.
    auto half = make_atom(id, "half", at_second(1'740'000'000) + 500ms);
    auto micro = make_atom(other, "micro", at_second(1'740'000'000) + 1us);
    for (auto const& atom : { whole, half, micro })
        store.add_atom(atom);
    store.flush();

    EXPECT_EQ(query_text("SELECT id || '|' || session_id || '|' || atom_type || '|' || file_path || '|' || file_type "
                         "|| '|' || action || '|' || collapsed || '|' || source || '|' || received_at FROM atoms "
                         "WHERE content = 'whole'"),
        whole.id.to_string() + "|" + id.to_string()
            + "|FileTouch|src/a.rs|Code|Create|1|Stderr|2025-02-19T21:20:00+00:00");
    // In SQL, joining NULL with || makes the whole result NULL, so coalesce gives the unset
    // file_type a visible text.
    EXPECT_EQ(query_text("SELECT received_at || ' ' || collapsed || ' ' || source || ' ' || "
                         "coalesce(file_type, 'null') FROM atoms WHERE content = 'half'"),
        "2025-02-19T21:20:00.500+00:00 0 Stdout null");
    // The atom's own session id is written, not the store's.
    EXPECT_EQ(query_text("SELECT session_id || ' ' || received_at FROM atoms WHERE content = 'micro'"),
        other.to_string() + " 2025-02-19T21:20:00.000001+00:00");
}

TEST_F(AtomStoreTest, DuplicateIdsAreSkippedAndKeepTheStoredRow)
{
    auto id = new_session(new_project());
    auto atom = make_atom(id, "original");
    save_local_atom(atom);
    atom.content = "changed";
    // The repeated id is passed over without an error, and the changed content is not written.
    EXPECT_NO_THROW(save_local_atom(atom));

    auto store = SessionStore::open(id);
    // The duplicate goes in ahead of the new atom to show that skipping it does not stop the rest
    // of the block. It also leaves the buffer, otherwise it would be tried again with each flush.
    store.add_atom(atom);
    store.add_atom(make_atom(id, "new"));
    store.flush();
    EXPECT_EQ(store.buffered_count(), 0u);
    EXPECT_EQ(query_text("SELECT content FROM atoms WHERE id = '" + atom.id.to_string() + "'"), "original");
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 2);
    // Two and not three or four: a skipped duplicate must not add a search row either.
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions_fts"), 2);
}

TEST_F(AtomStoreTest, FailedFlushKeepsEveryAtomForTheNextTry)
{
    auto project = new_project();
    // A resumed session whose row is missing: every insert breaks the
    // foreign key, which INSERT OR IGNORE does not skip.
    auto id = Uuid::v4();
    // Opening does not check for the session row, so the problem first appears when atoms are
    // written.
    auto store = SessionStore::open(id);
    for (int i = 0; i < 9; ++i)
        store.add_atom(make_atom(id, "atom"));
    // The tenth atom joins the buffer before the write is tried, so when add_atom throws, that
    // atom is kept too and the count is 10. The caller must not add it again.
    EXPECT_EQ(error_of([&] { store.add_atom(make_atom(id, "tenth")); }), "FOREIGN KEY constraint failed");
    EXPECT_EQ(store.buffered_count(), 10u);
    EXPECT_EQ(error_of([&] { store.flush(); }), "FOREIGN KEY constraint failed");
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 0);

    // The open store needs no reopening once the row exists.
    SessionStore::create({ .session_id = id, .project_id = project });
    // The buffer goes from 10 to 11, so the write has to start at ten or more; a test for exactly
    // ten would let it grow on from here.
    store.add_atom(make_atom(id, "eleventh"));
    EXPECT_EQ(store.buffered_count(), 0u);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 11);
}

TEST_F(AtomStoreTest, FlushBehindAnotherWriterFailsPastTheTimeOutAndKeepsTheAtoms)
{
    auto id = new_session(new_project());
    auto store = SessionStore::open(id);
    store.add_atom(make_atom(id, "waiting"));
    auto writer = raw();
    // BEGIN IMMEDIATE takes SQLite's write lock at once. The rollback comes only after flush has
    // returned on this same thread, so waiting cannot help and flush has to give up.
    writer.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(error_of([&] { store.flush(); }), "database is locked");
    writer.exec("ROLLBACK");
    EXPECT_EQ(store.buffered_count(), 1u);
    store.flush();
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 1);
}

TEST_F(AtomStoreTest, CreateFailuresAreSessionInsertErrors)
{
    auto project = new_project();
    auto id = Uuid::v4();
    SessionStore::create({ .session_id = id, .project_id = project });
    // The tuples in a braced list must share one type for the loop to deduce it, hence the
    // explicit std::string beside project. The first case names a missing project, the second
    // reuses a stored session id.
    for (auto const& [session, project_id, cause] : {
             std::tuple { Uuid::v4(), std::string("no-such-project"), "FOREIGN KEY constraint failed" },
             std::tuple { id, project, "UNIQUE constraint failed: sessions.id" },
         }) {
        SCOPED_TRACE(cause);
        try {
            SessionStore::create({ .session_id = session, .project_id = project_id });
            ADD_FAILURE() << "no error";
        } catch (Error const& e) {
            EXPECT_EQ(e.message(), "inserimento sessione");
            // The chain joins the outer message and the database's own cause with a colon, while
            // message() gives the outer part alone.
            EXPECT_EQ(e.chain(), std::string("inserimento sessione: ") + cause);
        }
    }
    EXPECT_EQ(error_of([] { save_local_atom(make_atom(Uuid::v4(), "orphan")); }), "FOREIGN KEY constraint failed");
}

TEST_F(AtomStoreTest, LoadReadsInTimeOrderWithFallbacks)
{
    // Loading before anything was stored gives an empty list and must not create the database file
    // as a side effect.
    EXPECT_TRUE(load_session("anything").empty());
    EXPECT_FALSE(std::filesystem::exists(db_file()));

    auto id = new_session(new_project());
    // The later atom is saved first, so reading in insertion order would fail the checks below.
    save_local_atom(make_atom(id, "later", at_second(1'740'000'100)));
    save_local_atom(make_atom(id, "earlier", at_second(1'740'000'000)));
    auto loaded = load_session(id.to_string());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].content, "earlier");
    EXPECT_EQ(loaded[1].content, "later");
    // Only the full id matches; its first eight characters find nothing.
    EXPECT_TRUE(load_session(id.to_string().substr(0, 8)).empty());

    // Pairs the SET part of an UPDATE with a check of the atom read back after it.
    struct Case {
        char const* assignment;
        std::function<void(Atom const&)> check;
    };
    // Changes pile up on the same row, so each case sets the columns it checks. Unknown or empty
    // names fall back (a type to AgentNote, a file type to Other, an action to Modify), but NULL
    // stays unset. Names are case-sensitive: 'stderr' falls back to Stdout. The last case moves
    // 12:00 at +02:00 to 10:00 UTC, and its 2024 date keeps the atom at the front, where the loop
    // looks for it.
    std::vector<Case> const cases {
        { "atom_type = 'Nonsense'", [](Atom const& a) { EXPECT_EQ(a.atom_type, AtomType::AgentNote); } },
        { "atom_type = 'Diff'", [](Atom const& a) { EXPECT_EQ(a.atom_type, AtomType::Diff); } },
        { "file_type = ''", [](Atom const& a) { EXPECT_EQ(a.file_type, FileType::Other); } },
        { "file_type = 'Style'", [](Atom const& a) { EXPECT_EQ(a.file_type, FileType::Style); } },
        { "action = ''", [](Atom const& a) { EXPECT_EQ(a.action, FileAction::Modify); } },
        { "action = 'Delete'", [](Atom const& a) { EXPECT_EQ(a.action, FileAction::Delete); } },
        { "file_type = NULL, action = NULL",
            [](Atom const& a) {
                EXPECT_EQ(a.file_type, std::nullopt);
                EXPECT_EQ(a.action, std::nullopt);
            } },
        { "source = 'stderr'", [](Atom const& a) { EXPECT_EQ(a.source, AtomSource::Stdout); } },
        { "source = 'Stderr'", [](Atom const& a) { EXPECT_EQ(a.source, AtomSource::Stderr); } },
        { "collapsed = 2", [](Atom const& a) { EXPECT_TRUE(a.collapsed); } },
        { "received_at = '2024-05-01T12:00:00+02:00'",
            [](Atom const& a) { EXPECT_EQ(time_text::to_json(a.received_at), "2024-05-01T10:00:00Z"); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.assignment);
        raw().exec(std::string("UPDATE atoms SET ") + c.assignment + " WHERE content = 'earlier'");
        auto atoms = load_session(id.to_string());
        ASSERT_FALSE(atoms.empty());
        c.check(atoms.front());
    }
}

TEST_F(AtomStoreTest, OddIdsAndTimesReadAsNewValuesOnEveryLoad)
{
    auto id = new_session(new_project());
    save_local_atom(make_atom(id, "odd"));
    raw().exec("UPDATE atoms SET id = 'not-a-uuid', received_at = 'yesterday'");
    // Taken before the first load, because an unreadable time is replaced by the moment of
    // reading.
    auto before = now();
    auto first = load_session(id.to_string()).at(0);
    auto second = load_session(id.to_string()).at(0);
    // The substitutes are made anew on each load and not stored, so an id obtained this way cannot
    // be used to find the atom again.
    EXPECT_NE(first.id, second.id);
    EXPECT_GE(first.received_at, before);
    EXPECT_GT(second.received_at, first.received_at);
    EXPECT_EQ(first.session_id, id);
}

TEST_F(AtomStoreTest, ValuesOfTheWrongKindFailTheWholeLoad)
{
    auto id = new_session(new_project());
    save_local_atom(make_atom(id, "good", at_second(1)));
    // Only this row is altered; the good one stays readable, which shows that a single bad row
    // fails the load and no partial list comes back.
    save_local_atom(make_atom(id, "bad", at_second(2)));
    struct Case {
        char const* assignment;
        char const* error;
    };
    // 4294967296 is 2^32, too large for a 32-bit integer, while the 2 in the test above simply
    // reads as true. The index in each message is the column's place in the query, counted from 0.
    Case const cases[] {
        { "collapsed = 4294967296", "Integral value out of range at index 7: 4294967296" },
        { "collapsed = 1.5", "Invalid column type Real at index: 7, name: collapsed" },
        { "collapsed = 'yes'", "Invalid column type Text at index: 7, name: collapsed" },
        { "file_path = x'0c'", "Invalid column type Blob at index: 3, name: file_path" },
        { "content = x'00'", "Invalid column type Blob at index: 6, name: content" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.assignment);
        {
            auto database = raw();
            // Undoes the previous case so that each error comes from its own column. The row is
            // found by not being 'good', which still works when its content was changed.
            database.exec("UPDATE atoms SET collapsed = 0, file_path = NULL, content = 'bad' WHERE content <> 'good'");
            database.exec(std::string("UPDATE atoms SET ") + c.assignment + " WHERE content = 'bad'");
        }
        EXPECT_EQ(error_of([&] { load_session(id.to_string()); }), c.error);
    }
}

}
}
