#pragma once

// Atoms in the database: the run's buffered session store, and the single
// calls that read a session's atoms or store one atom.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/records/atom.hpp"
#include "orvalt/core/uuid.hpp"

namespace orvalt::storage {

struct NewSession {
    Uuid session_id;
    std::string project_id;
    std::optional<std::string> command;
    std::optional<std::string> title;
    std::optional<std::string> working_dir;
};

// One run's connection and its buffer of atoms, written ten at a time in one
// transaction. Owned by one run task; not shared between threads. Dropping
// the store discards atoms still buffered: call flush() at the end.
class SessionStore {
public:
    // Opens a migrated connection and inserts the session's row. Throws the
    // connection's errors unchanged, or "inserimento sessione" (with the
    // database error as its cause) when the row cannot be inserted.
    static SessionStore create(NewSession const&);
    // Opens a migrated connection for a session whose row already exists
    // (not checked).
    static SessionStore open(Uuid session_id);

    SessionStore(SessionStore&&) noexcept;
    SessionStore& operator=(SessionStore&&) noexcept;
    ~SessionStore();

    // Buffers the atom; with 10 or more buffered, flushes and throws what
    // flush throws.
    void add_atom(Atom);
    // Writes the whole buffer in one transaction. On failure every atom stays
    // buffered for the next try and SQLite's text is thrown. Atoms whose id
    // is already stored are skipped.
    void flush();

    Uuid const& session_id() const;
    std::size_t buffered_count() const;

private:
    struct Impl;
    explicit SessionStore(std::unique_ptr<Impl>);
    std::unique_ptr<Impl> m_impl;
};

// The session's atoms (exact id match), oldest first; [] without creating a
// database file. Odd stored values read by fallbacks; a value of the wrong
// kind fails the whole load.
std::vector<Atom> load_session(std::string_view session_id);

// Stores one atom on its own connection; an already stored id is skipped.
void save_local_atom(Atom const&);

}
