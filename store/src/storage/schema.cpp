// The schema of orvalt.db and its migration to the current version.

#include <cstdint>
#include <limits>
#include <optional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "orvalt/storage/connection.hpp"
#include "search_layout.hpp"
#include "sql.hpp"

namespace orvalt::storage {

// The journal mode and foreign keys must be set outside any transaction:
// inside one, both pragmas silently do nothing.
static constexpr char const* PREAMBLE
    = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; "
      "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL DEFAULT 0);";

static constexpr char const* SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, title TEXT NOT NULL, slug TEXT NOT NULL UNIQUE,
  description TEXT, working_dir TEXT, color TEXT, tirvex_ref TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, started_at TEXT NOT NULL, command TEXT,
  saved INTEGER NOT NULL DEFAULT 0, title TEXT, working_dir TEXT,
  input_tokens INTEGER NOT NULL DEFAULT 0, output_tokens INTEGER NOT NULL DEFAULT 0,
  cache_read_tokens INTEGER NOT NULL DEFAULT 0, cache_write_tokens INTEGER NOT NULL DEFAULT 0,
  total_cost_usd REAL, attachments TEXT);
CREATE TABLE IF NOT EXISTS atoms (id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE, atom_type TEXT NOT NULL,
  file_path TEXT, file_type TEXT, action TEXT, content TEXT NOT NULL,
  collapsed INTEGER NOT NULL DEFAULT 0, source TEXT NOT NULL, received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS idx_atoms_session ON atoms(session_id);
CREATE INDEX IF NOT EXISTS idx_sessions_project ON sessions(project_id, started_at DESC);
CREATE INDEX IF NOT EXISTS idx_sessions_saved ON sessions(saved, started_at DESC);
CREATE VIRTUAL TABLE IF NOT EXISTS sessions_fts USING fts5(session_id UNINDEXED, body, tokenize='unicode61');
CREATE TRIGGER IF NOT EXISTS fts_atoms_insert AFTER INSERT ON atoms BEGIN
  INSERT INTO sessions_fts(session_id, body) VALUES (NEW.session_id, NEW.content); END;
CREATE TRIGGER IF NOT EXISTS fts_sessions_title AFTER UPDATE OF title ON sessions WHEN NEW.title IS NOT NULL BEGIN
  INSERT INTO sessions_fts(session_id, body) VALUES (NEW.id, NEW.title); END;
)sql";

// schema_version is never dropped: it carries the version across rebuilds.
static constexpr char const* DROP
    = "DROP TRIGGER IF EXISTS fts_atoms_insert; DROP TRIGGER IF EXISTS fts_sessions_title; "
      "DROP TABLE IF EXISTS sessions_fts; DROP TABLE IF EXISTS atoms; "
      "DROP TABLE IF EXISTS sessions; DROP TABLE IF EXISTS projects;";

// The stored version, or nullopt when the table has no row. Any other
// trouble (a busy database, a value that is no whole number from 0 to
// 4294967295) throws: treating it as "no row" would empty a current
// database.
static std::optional<std::uint32_t> read_version(SQLite::Database& database)
{
    SQLite::Statement query(database, "SELECT version FROM schema_version LIMIT 1");
    if (!query.executeStep())
        return std::nullopt;
    auto value = sql::integer(query, 0);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw Error("schema version out of range: " + std::to_string(value));
    return static_cast<std::uint32_t>(value);
}

static void rebuild_if_old(SQLite::Database& database)
{
    // The immediate transaction makes concurrent openers of an old database
    // queue here; the version is read again under the lock, so only the first
    // of them rebuilds and the others find version 3.
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    auto version = read_version(database);
    if (!version) {
        database.exec("INSERT INTO schema_version (version) VALUES (0)");
        version = 0;
    }
    if (*version < SCHEMA_VERSION) {
        database.exec(DROP);
        database.exec(SEARCH_LAYOUT_DROP);
        database.exec(SCHEMA);
        // The tables are empty: the search layout is made finished.
        create_search_layout(database);
        SQLite::Statement update(database, "UPDATE schema_version SET version = ?1");
        update.bind(1, SCHEMA_VERSION);
        update.exec();
    } else {
        database.exec(SCHEMA);
    }
    transaction.commit();
}

void migrate(Connection& connection)
{
    auto& database = connection.database();
    sql::translated([&] {
        database.exec(PREAMBLE);
        // An ordinary open only reads: the schema batch is all IF NOT EXISTS
        // and takes no write lock when everything is there.
        auto version = read_version(database);
        if (version && *version >= SCHEMA_VERSION)
            database.exec(SCHEMA);
        else
            rebuild_if_old(database);
        repair_search_layout(database);
    });
}

}
