#pragma once

// What the store's own code needs of the search layout: making it in a new
// database, dropping it with the tables it stands beside, and telling
// whether it is there in full.

#include <cstdint>

#include <SQLiteCpp/Database.h>

namespace orvalt::storage {

// A full-text rowid is the session's number shifted left by this many bits,
// plus the row's sequence within the session.
inline constexpr int SESSION_NUMBER_SHIFT = 32;

inline std::int64_t session_number_of(std::int64_t rowid) { return rowid >> SESSION_NUMBER_SHIFT; }

// Drops every object of the layout; the triggers on atoms and sessions go
// with those tables or with these.
inline constexpr char const* SEARCH_LAYOUT_DROP
    = "DROP TRIGGER IF EXISTS search_atoms_insert; DROP TRIGGER IF EXISTS search_atoms_delete; "
      "DROP TRIGGER IF EXISTS search_sessions_title; DROP TRIGGER IF EXISTS search_sessions_delete; "
      "DROP INDEX IF EXISTS idx_atoms_session_time; DROP TABLE IF EXISTS search_text; "
      "DROP TABLE IF EXISTS search_session_keys; DROP TABLE IF EXISTS search_state;";

// Makes the layout, finished, in a database whose tables are empty. Run
// inside the caller's write transaction.
void create_search_layout(SQLite::Database&);

// True when the layout is there and its one-time step has finished: the
// searches and lists may read it.
bool search_layout_ready(SQLite::Database&);

class ReadLease;

// Registers on a read connection the function by which a search of one word
// reads its matched sessions. Throws Error.
void register_search_functions(SQLite::Database&);

// The same on a kept read connection, with statements prepared once.
bool search_layout_ready(ReadLease&);

// A layout that says it is finished but misses one of its objects (dropped
// by hand, or by a tool that knows nothing of it) is dropped whole, so that
// the one-time step makes it anew; while it is missing the store reads the
// tables it stands beside. Takes a write lock only then.
void repair_search_layout(SQLite::Database&);

}
