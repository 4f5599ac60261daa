// Atoms in the database: the run's buffered session store, loading a
// session's atoms and storing a single atom.

#include "orvalt/storage/atom_store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/storage/connection.hpp"
#include "orvalt/core/time_text.hpp"
#include "sql.hpp"

namespace orvalt::storage {

// The tenth buffered atom triggers a write of all ten; fewer wait in memory until flush() is
// called, as destroying the store writes nothing.
static constexpr std::size_t FLUSH_THRESHOLD = 10;

// OR IGNORE skips a row that breaks a uniqueness constraint and reports no error, but a foreign
// key violation still fails. The placeholder numbers must match those in bind_atom.
static constexpr char const* INSERT_ATOM
    = "INSERT OR IGNORE INTO atoms (id, session_id, atom_type, file_path, file_type, action, content, collapsed, "
      "source, received_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";

// Expects a statement that is new or reset. Every parameter is bound on each call, because a reset
// keeps the values of the previous atom.
static void bind_atom(SQLite::Statement& insert, Atom const& atom)
{
    insert.bind(1, atom.id.to_string());
    // The atom's own session id is written, not the store's.
    insert.bind(2, atom.session_id.to_string());
    sql::bind_text(insert, 3, to_text(atom.atom_type));
    sql::bind_optional_text(insert, 4, atom.file_path);
    // Without the explicit NULL, an atom with no file type would be stored with the one bound
    // before it.
    if (atom.file_type)
        sql::bind_text(insert, 5, to_text(*atom.file_type));
    else
        insert.bind(5);
    if (atom.action)
        sql::bind_text(insert, 6, to_text(*atom.action));
    else
        insert.bind(6);
    insert.bind(7, atom.content);
    insert.bind(8, atom.collapsed ? 1 : 0);
    sql::bind_text(insert, 9, to_text(atom.source));
    insert.bind(10, time_text::to_db(atom.received_at));
}

// Member order matters: the connection is declared before the statement prepared on it, so it is
// built first and closed last.
struct SessionStore::Impl {
    Impl(Connection opened, Uuid id)
        : connection(std::move(opened))
        , session_id(id)
        , insert(this->connection.database(), INSERT_ATOM)
    {
        buffer.reserve(FLUSH_THRESHOLD);
    }

    Connection connection;
    Uuid session_id;
    // Prepared once per run: a flush only binds and steps.
    SQLite::Statement insert;
    std::vector<Atom> buffer;
};

SessionStore::SessionStore(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

SessionStore::SessionStore(SessionStore&&) noexcept = default;
SessionStore& SessionStore::operator=(SessionStore&&) noexcept = default;
SessionStore::~SessionStore() = default;

// The session row is committed by itself, before any atom is buffered, with saved set to 0 and the
// current time as its start.
SessionStore SessionStore::create(NewSession const& session)
{
    auto connection = open_connection();
    with_context("inserimento sessione", [&] {
        sql::translated([&] {
            SQLite::Statement insert(connection.database(),
                "INSERT INTO sessions (id, project_id, started_at, command, title, working_dir, saved) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)");
            insert.bind(1, session.session_id.to_string());
            insert.bind(2, session.project_id);
            insert.bind(3, time_text::to_db(now()));
            sql::bind_optional_text(insert, 4, session.command);
            sql::bind_optional_text(insert, 5, session.title);
            sql::bind_optional_text(insert, 6, session.working_dir);
            insert.exec();
        });
    });
    return SessionStore(
        sql::translated([&] { return std::make_unique<Impl>(std::move(connection), session.session_id); }));
}

// Adds no session row and does not check that one exists.
SessionStore SessionStore::open(Uuid session_id)
{
    auto connection = open_connection();
    return SessionStore(sql::translated([&] { return std::make_unique<Impl>(std::move(connection), session_id); }));
}

// The atom is in the buffer before the flush runs, so after a throw the caller must not add it
// again. If the tenth add fails to flush, the eleventh tries all eleven.
void SessionStore::add_atom(Atom atom)
{
    m_impl->buffer.push_back(std::move(atom));
    if (m_impl->buffer.size() >= FLUSH_THRESHOLD)
        flush();
}

// Writes the buffer as one transaction, all or nothing. A failure throws with the buffer intact,
// so a later call repeats the whole batch.
void SessionStore::flush()
{
    if (m_impl->buffer.empty())
        return;
    auto& database = m_impl->connection.database();
    auto& insert = m_impl->insert;
    // DEFERRED takes no lock yet, so a busy database shows up at the first insert or at COMMIT.
    sql::translated([&] { database.exec("BEGIN DEFERRED"); });
    for (auto const& atom : m_impl->buffer) {
        try {
            // A statement that has been stepped must be reset before SQLite accepts new bindings.
            insert.tryReset();
            bind_atom(insert, atom);
            insert.exec();
        } catch (SQLite::Exception const& e) {
            // Some errors end the transaction on their own; a ROLLBACK then
            // would only fail.
            insert.tryReset();
            if (sql::in_transaction(database))
                sql::exec_ignoring_errors(database, "ROLLBACK");
            throw Error(e.what());
        }
    }
    insert.tryReset();
    try {
        database.exec("COMMIT");
    } catch (SQLite::Exception const& e) {
        // A busy COMMIT leaves the transaction open; the atoms stay buffered
        // and are written again in a fresh one.
        if (sql::in_transaction(database))
            sql::exec_ignoring_errors(database, "ROLLBACK");
        throw Error(e.what());
    }
    // Reached only after a successful COMMIT; clearing earlier would lose atoms that were rolled
    // back.
    m_impl->buffer.clear();
}

Uuid const& SessionStore::session_id() const { return m_impl->session_id; }

std::size_t SessionStore::buffered_count() const { return m_impl->buffer.size(); }

// Bypasses the buffer: one insert on its own connection, committed when exec returns.
void save_local_atom(Atom const& atom)
{
    auto connection = open_connection();
    sql::translated([&] {
        SQLite::Statement insert(connection.database(), INSERT_ATOM);
        bind_atom(insert, atom);
        insert.exec();
    });
}

}
