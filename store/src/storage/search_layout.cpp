// The search layout beside sessions_fts: making it, the one-time step that
// brings an older database's rows over, and telling whether it is finished.

#include "orvalt/storage/search_layout.hpp"

#include "search_layout.hpp"

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "orvalt/storage/connection.hpp"
#include "read_connection.hpp"
#include "sql.hpp"

namespace orvalt::storage {

// search_state holds one row: the last session number handed out, and while
// the one-time step runs, the last sessions_fts rowid it must take over
// (build_upto), the last one it took over (build_done) and its count. Rows
// added to sessions_fts after the step began reach search_text through the
// triggers, so the step stops at build_upto.
//
// A session's number comes from the counter, not from a rowid, so that no
// number is handed out twice even after the newest session was deleted. The
// counts are kept by the triggers; the step sets them all once at its end.
static constexpr char const* TABLES = R"sql(
CREATE TABLE IF NOT EXISTS search_state (last_number INTEGER NOT NULL, build_upto INTEGER,
  build_done INTEGER NOT NULL DEFAULT 0, build_count INTEGER NOT NULL DEFAULT 0,
  build_total INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS search_session_keys (session_id TEXT PRIMARY KEY, number INTEGER NOT NULL UNIQUE,
  atom_count INTEGER NOT NULL DEFAULT 0, next_seq INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
CREATE VIRTUAL TABLE IF NOT EXISTS search_text USING fts5(body, tokenize='unicode61', prefix='2,3,4',
  columnsize=0);
CREATE TRIGGER IF NOT EXISTS search_atoms_insert AFTER INSERT ON atoms BEGIN
  UPDATE search_state SET last_number = last_number + 1
    WHERE NOT EXISTS (SELECT 1 FROM search_session_keys WHERE session_id = NEW.session_id);
  INSERT OR IGNORE INTO search_session_keys (session_id, number)
    VALUES (NEW.session_id, (SELECT last_number FROM search_state));
  UPDATE search_session_keys SET atom_count = atom_count + 1, next_seq = next_seq + 1
    WHERE session_id = NEW.session_id;
  INSERT INTO search_text (rowid, body) SELECT (number << 32) + next_seq, NEW.content FROM search_session_keys
    WHERE session_id = NEW.session_id; END;
CREATE TRIGGER IF NOT EXISTS search_atoms_delete AFTER DELETE ON atoms BEGIN
  UPDATE search_session_keys SET atom_count = atom_count - 1 WHERE session_id = OLD.session_id; END;
CREATE TRIGGER IF NOT EXISTS search_sessions_title AFTER UPDATE OF title ON sessions WHEN NEW.title IS NOT NULL
BEGIN
  UPDATE search_state SET last_number = last_number + 1
    WHERE NOT EXISTS (SELECT 1 FROM search_session_keys WHERE session_id = NEW.id);
  INSERT OR IGNORE INTO search_session_keys (session_id, number)
    VALUES (NEW.id, (SELECT last_number FROM search_state));
  UPDATE search_session_keys SET next_seq = next_seq + 1 WHERE session_id = NEW.id;
  INSERT INTO search_text (rowid, body) SELECT (number << 32) + next_seq, NEW.title FROM search_session_keys
    WHERE session_id = NEW.id; END;
CREATE TRIGGER IF NOT EXISTS search_sessions_delete AFTER DELETE ON sessions BEGIN
  DELETE FROM search_text WHERE rowid BETWEEN
    (SELECT number << 32 FROM search_session_keys WHERE session_id = OLD.id)
    AND (SELECT (number << 32) + 4294967295 FROM search_session_keys WHERE session_id = OLD.id);
  DELETE FROM search_session_keys WHERE session_id = OLD.id; END;
)sql";

static constexpr char const* SESSION_TIME_INDEX
    = "CREATE INDEX IF NOT EXISTS idx_atoms_session_time ON atoms(session_id, received_at)";

// The layout's tables and triggers, made when its step begins; the index
// comes at the step's end.
static constexpr char const* CORE_OBJECTS
    = "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('search_state', 'search_session_keys', 'search_text', "
      "'search_atoms_insert', 'search_atoms_delete', 'search_sessions_title', 'search_sessions_delete')";
static constexpr int CORE_OBJECT_COUNT = 7;

// Every object of the layout, the index included, in one row.
static std::string const ALL_OBJECTS = std::string("SELECT (") + CORE_OBJECTS + ") = "
    + std::to_string(CORE_OBJECT_COUNT)
    + " AND EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_atoms_session_time')";

static constexpr char const* FINISHED = "SELECT build_upto IS NULL FROM search_state LIMIT 1";

static bool state_table_exists(SQLite::Database& database)
{
    SQLite::Statement query(database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'search_state'");
    return query.executeStep();
}

static bool index_exists(SQLite::Database& database)
{
    SQLite::Statement query(
        database, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_atoms_session_time'");
    return query.executeStep();
}

static bool core_complete(SQLite::Database& database)
{
    SQLite::Statement query(database, CORE_OBJECTS);
    query.executeStep();
    return query.getColumn(0).getInt() == CORE_OBJECT_COUNT;
}

// The state says the step has finished (false also when the row is missing).
static bool marked_finished(SQLite::Database& database)
{
    SQLite::Statement query(database, FINISHED);
    return query.executeStep() && query.getColumn(0).getInt() != 0;
}

void create_search_layout(SQLite::Database& database)
{
    database.exec(TABLES);
    database.exec(SESSION_TIME_INDEX);
    database.exec("INSERT INTO search_state (last_number) VALUES (0)");
}

bool search_layout_ready(SQLite::Database& database)
{
    return core_complete(database) && index_exists(database) && marked_finished(database);
}

bool search_layout_ready(ReadLease& lease)
{
    // A finished layout stops being so only by a change of the schema, and
    // a kept connection is not used past one.
    if (lease.layout_ready())
        return true;
    auto& objects = lease.statement(ALL_OBJECTS);
    if (!objects.executeStep() || objects.getColumn(0).getInt() == 0)
        return false;
    // Read only once the state table is known to be there.
    auto& finished = lease.statement(FINISHED);
    if (!finished.executeStep() || finished.getColumn(0).getInt() == 0)
        return false;
    lease.set_layout_ready();
    return true;
}

static bool needs_repair(SQLite::Database& database)
{
    if (!state_table_exists(database))
        return false;
    if (!core_complete(database))
        return true;
    return marked_finished(database) && !index_exists(database);
}

// The two triggers as an earlier build made them, with INSERT … SELECT. They
// write the same rows; they are made anew in the current form.
static bool has_earlier_triggers(SQLite::Database& database)
{
    SQLite::Statement query(database,
        "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name IN ('search_atoms_insert', "
        "'search_sessions_title') AND instr(sql, 'last_number FROM search_state;') > 0");
    return query.executeStep();
}

void repair_search_layout(SQLite::Database& database)
{
    if (!needs_repair(database) && !has_earlier_triggers(database))
        return;
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    // Another opener may have done it while this one waited.
    if (needs_repair(database)) {
        database.exec(SEARCH_LAYOUT_DROP);
    } else if (has_earlier_triggers(database)) {
        database.exec("DROP TRIGGER IF EXISTS search_atoms_insert; DROP TRIGGER IF EXISTS search_sessions_title;");
        database.exec(TABLES);
    }
    transaction.commit();
}

namespace {

std::function<void()>& row_hook()
{
    static std::function<void()> hook;
    return hook;
}

struct BuildState {
    bool running = false;
    std::int64_t upto = 0;
    std::int64_t done = 0;
    std::uint64_t count = 0;
    std::uint64_t total = 0;
};

BuildState read_state(SQLite::Database& database)
{
    SQLite::Statement query(
        database, "SELECT build_upto, build_done, build_count, build_total FROM search_state LIMIT 1");
    BuildState state;
    if (!query.executeStep() || query.getColumn(0).isNull())
        return state;
    state.running = true;
    state.upto = query.getColumn(0).getInt64();
    state.done = query.getColumn(1).getInt64();
    state.count = static_cast<std::uint64_t>(query.getColumn(2).getInt64());
    state.total = static_cast<std::uint64_t>(query.getColumn(3).getInt64());
    return state;
}

// Gives a session its number when it has none yet, as the triggers do.
class SessionNumbers {
public:
    explicit SessionNumbers(SQLite::Database& database)
        : m_count(database,
            "UPDATE search_state SET last_number = last_number + 1 "
            "WHERE NOT EXISTS (SELECT 1 FROM search_session_keys WHERE session_id = ?1)")
        , m_key(database,
              "INSERT OR IGNORE INTO search_session_keys (session_id, number) SELECT ?1, last_number FROM search_state")
    {
    }

    void ensure(std::string const& session_id)
    {
        for (auto* statement : { &m_count, &m_key }) {
            statement->reset();
            statement->bind(1, session_id);
            statement->exec();
        }
    }

private:
    SQLite::Statement m_count;
    SQLite::Statement m_key;
};

// One batch: the next rows of sessions_fts up to build_upto, each under its
// session's number, for sessions that are still stored (the rows of deleted
// ones are never matched). Answers false when no row was left.
bool take_over_batch(SQLite::Database& database, BuildState& state, std::size_t batch_rows)
{
    SQLite::Statement rows(database,
        "SELECT rowid, session_id, body FROM sessions_fts WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid LIMIT ?3");
    rows.bind(1, state.done);
    rows.bind(2, state.upto);
    rows.bind(3, static_cast<std::int64_t>(batch_rows));
    SQLite::Statement stored(database, "SELECT 1 FROM sessions WHERE id = ?1");
    SessionNumbers numbers(database);
    SQLite::Statement sequence(database, "UPDATE search_session_keys SET next_seq = next_seq + 1 WHERE session_id = ?1");
    SQLite::Statement insert(database,
        "INSERT INTO search_text (rowid, body) SELECT (number << 32) + next_seq, ?2 FROM search_session_keys "
        "WHERE session_id = ?1");
    std::uint64_t taken = 0;
    while (rows.executeStep()) {
        state.done = rows.getColumn(0).getInt64();
        ++taken;
        auto session_id = rows.getColumn(1).getString();
        stored.reset();
        stored.bind(1, session_id);
        if (stored.executeStep()) {
            numbers.ensure(session_id);
            sequence.reset();
            sequence.bind(1, session_id);
            sequence.exec();
            insert.reset();
            insert.bind(1, session_id);
            insert.bind(2, rows.getColumn(2).getString());
            insert.exec();
        }
        if (auto const& hook = row_hook())
            hook();
    }
    if (taken == 0)
        return false;
    state.count += taken;
    SQLite::Statement update(database, "UPDATE search_state SET build_done = ?1, build_count = ?2");
    update.bind(1, state.done);
    update.bind(2, static_cast<std::int64_t>(state.count));
    update.exec();
    return true;
}

// The end of the step: every session with atoms has a number (also one whose
// sessions_fts rows are missing, so that it stays in the lists), every count
// is set from the atoms, and the layout is marked finished.
void finish(SQLite::Database& database)
{
    std::vector<std::string> unnumbered;
    {
        SQLite::Statement query(database,
            "SELECT DISTINCT a.session_id FROM atoms a "
            "WHERE NOT EXISTS (SELECT 1 FROM search_session_keys k WHERE k.session_id = a.session_id)");
        while (query.executeStep())
            unnumbered.push_back(query.getColumn(0).getString());
    }
    SessionNumbers numbers(database);
    for (auto const& id : unnumbered)
        numbers.ensure(id);
    database.exec("UPDATE search_session_keys SET atom_count = "
                  "(SELECT COUNT(*) FROM atoms a WHERE a.session_id = search_session_keys.session_id)");
    database.exec("UPDATE search_state SET build_upto = NULL, build_done = 0");
}

}

void set_layout_row_hook(std::function<void()> hook) { row_hook() = std::move(hook); }

bool search_layout_pending()
{
    if (!sql::database_file_exists())
        return false;
    auto connection = open_connection();
    return sql::translated([&] { return !search_layout_ready(connection.database()); });
}

bool upgrade_search_layout(std::function<void(LayoutProgress)> const& progress, std::size_t batch_rows)
{
    if (!sql::database_file_exists())
        return false;
    auto connection = open_connection();
    auto& database = connection.database();
    return sql::translated([&] {
        if (search_layout_ready(database))
            return false;
        {
            // The triggers start with the step: what is written from here on
            // reaches the layout through them, what was written before
            // through the batches.
            SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
            if (!state_table_exists(database)) {
                database.exec(TABLES);
                database.exec("INSERT INTO search_state (last_number, build_upto, build_total) VALUES (0, "
                              "(SELECT COALESCE(MAX(rowid), 0) FROM sessions_fts), (SELECT COUNT(*) FROM sessions_fts))");
            }
            transaction.commit();
        }
        for (;;) {
            SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
            auto state = read_state(database);
            if (!state.running)
                break;
            if (!take_over_batch(database, state, batch_rows)) {
                // The index is made in a transaction of its own: on a large
                // database it takes seconds, which need not be done again
                // when the end is interrupted.
                transaction.commit();
                SQLite::Transaction index(database, SQLite::TransactionBehavior::IMMEDIATE);
                database.exec(SESSION_TIME_INDEX);
                index.commit();
                SQLite::Transaction last(database, SQLite::TransactionBehavior::IMMEDIATE);
                finish(database);
                last.commit();
                if (progress)
                    progress({ .done = state.total, .total = state.total });
                break;
            }
            transaction.commit();
            if (progress)
                progress({ .done = state.count, .total = state.total });
        }
        return true;
    });
}

}
