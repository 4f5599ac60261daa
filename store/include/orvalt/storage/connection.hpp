#pragma once

// Connections to the store's SQLite database. There is no pool and no
// program-wide database object: every store operation that writes opens its
// own connection, uses it on one thread and closes it; a run's SessionStore
// and UsageWriter keep theirs for the length of the run, and each thread
// keeps one for its reading calls while the file is the same.

#include <memory>

namespace SQLite {
class Database;
}

namespace orvalt::storage {

constexpr int SCHEMA_VERSION = 3;
constexpr int BUSY_TIMEOUT_MS = 5000;

// An open connection, closed when the object goes away. Move-only.
class Connection {
public:
    explicit Connection(std::unique_ptr<SQLite::Database>);
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    SQLite::Database& database() { return *m_database; }

private:
    std::unique_ptr<SQLite::Database> m_database;
};

// Opens orvalt.db (read-write, created when missing, URI names, no
// per-connection mutex; extended result codes; 5 s busy time-out) and
// migrates it. Throws Error: "HOME directory non trovata" and the folder's
// errors unchanged, "apertura DB: {path}" when the file cannot be opened,
// and migrate's SQLite text unchanged.
Connection open_connection();

// Brings a connection to schema version 3: write-ahead logging and foreign
// keys on, the tables, indexes, full-text table and triggers created where
// missing. A database below version 3 is emptied and rebuilt, once, under a
// write lock; a current one is never locked for writing. Throws Error with
// SQLite's text, also when the stored version cannot be read.
void migrate(Connection&);

}
