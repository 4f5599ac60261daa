// Changing sessions: saving, renaming, usage, attachments, deleting and
// duplicating.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "orvalt/core/json_text.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/storage/usage_writer.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/core/uuid.hpp"
#include "sql.hpp"

namespace orvalt::storage {

// Turns the start of a session id into the full id: "3f2a" finds an id that begins with those four
// characters. No match is an error here, so a caller that gets a value back holds the id of a
// stored row.
static std::string find_by_prefix(SQLite::Database& database, std::string_view id_prefix)
{
    SQLite::Statement lookup(database, "SELECT id FROM sessions WHERE id LIKE ?1 || '%' LIMIT 1");
    sql::bind_text(lookup, 1, id_prefix);
    if (!lookup.executeStep())
        throw Error(sql::NO_ROWS);
    return sql::text(lookup, 0);
}

// The store keeps signed 64-bit counts; a larger figure is held at the
// largest one rather than wrapped into a negative number.
static std::int64_t stored_count(std::uint64_t count)
{
    // 9223372036854775808, one above the limit, is stored as 9223372036854775807; figures up to
    // the limit pass unchanged.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(count > max ? max : count);
}

std::string save_session(std::string_view id_prefix)
{
    auto connection = open_connection();
    auto& database = connection.database();
    // Only the lookup runs under this message, so a failure of the update below is not reported as
    // a session that was not found.
    auto id = with_context("sessione non trovata — controlla l'ID",
        [&] { return sql::translated([&] { return find_by_prefix(database, id_prefix); }); });
    sql::translated([&] {
        SQLite::Statement update(database, "UPDATE sessions SET saved = 1 WHERE id = ?1");
        update.bind(1, id);
        update.exec();
    });
    return id;
}

// Matches the prefix inside the update itself, so unlike save_session it reports nothing when no
// session matches. Where the search layout exists, setting a title also fires
// search_sessions_title, which adds the title to search_text as a further row under the session's
// number.
void rename_session(std::string_view id_prefix, std::string_view title)
{
    auto connection = open_connection();
    sql::translated([&] {
        SQLite::Statement update(connection.database(), "UPDATE sessions SET title = ?1 WHERE id LIKE ?2 || '%'");
        sql::bind_text(update, 1, title);
        sql::bind_text(update, 2, id_prefix);
        update.exec();
    });
}

// The parameter numbers are tied to the binds in UsageWriter::update. Title is not among the
// columns set, so search_sessions_title does not fire and a usage line writes nothing to the
// search tables.
static constexpr char const* UPDATE_USAGE
    = "UPDATE sessions SET input_tokens=?1, output_tokens=?2, cache_read_tokens=?3, cache_write_tokens=?4, "
      "total_cost_usd=?5 WHERE id=?6";

// The figures are replaced whole by the next line that carries them, so the
// writer's connection does not wait for the disk at each commit (write-ahead
// logging with synchronous NORMAL: a commit stays atomic and the database
// sound, but the last ones before a power cut may be lost). Waiting there
// cost a few milliseconds per line on a busy disk.
struct UsageWriter::Open {
    Open()
        : connection(open_connection())
        , update(sql::translated([&] {
            // The setting belongs to this connection alone; the other functions here open their
            // own and are not affected by it.
            connection.database().exec("PRAGMA synchronous=NORMAL");
            return SQLite::Statement(connection.database(), UPDATE_USAGE);
        }))
    {
    }

    // Must stay declared before the statement: members are made in this order and destroyed in
    // reverse, so the statement is prepared on an open connection and finalized before that
    // connection closes.
    Connection connection;
    SQLite::Statement update;
};

// By bits, 0.0 and -0.0 differ and lead to a write, while a NaN equals the same NaN and does not.
// Two absent costs are equal; an absent one never equals a present one.
bool UsageWriter::Stored::operator==(Stored const& other) const
{
    // Costs by their bits: a cost equal in value but not in form is written.
    auto same_cost = total_cost_usd.has_value() == other.total_cost_usd.has_value()
        && (!total_cost_usd
            || std::bit_cast<std::uint64_t>(*total_cost_usd) == std::bit_cast<std::uint64_t>(*other.total_cost_usd));
    return same_cost && input_tokens == other.input_tokens
        && output_tokens == other.output_tokens && cache_read_tokens == other.cache_read_tokens
        && cache_write_tokens == other.cache_write_tokens;
}

// The special members are defaulted here because Open is complete only in this file, and
// destroying m_open needs its full definition.
UsageWriter::UsageWriter() = default;
UsageWriter::UsageWriter(UsageWriter&&) noexcept = default;
UsageWriter& UsageWriter::operator=(UsageWriter&&) noexcept = default;
UsageWriter::~UsageWriter() = default;

// Writes the figures unless they are the ones this writer stored last for the same session. The
// connection is opened at the first real write and kept for later ones, and the figures are
// remembered only once the write has succeeded.
void UsageWriter::update(std::string_view session_id, SessionUsage const& usage)
{
    // Held at the limit before the comparison, so two different counts above it are the same
    // figure and the second causes no write.
    Stored figures {
        .input_tokens = stored_count(usage.input_tokens),
        .output_tokens = stored_count(usage.output_tokens),
        .cache_read_tokens = stored_count(usage.cache_read_tokens),
        .cache_write_tokens = stored_count(usage.cache_write_tokens),
        .total_cost_usd = usage.total_cost_usd,
    };
    // m_last is empty at first and after a failure, and an empty one equals no figures, so the
    // write then goes ahead.
    if (m_last == figures && m_last_session == session_id)
        return;
    try {
        if (!m_open)
            m_open = std::make_unique<Open>();
        sql::translated([&] {
            auto& update = m_open->update;
            update.reset();
            update.bind(1, figures.input_tokens);
            update.bind(2, figures.output_tokens);
            update.bind(3, figures.cache_read_tokens);
            update.bind(4, figures.cache_write_tokens);
            // A reset keeps the earlier binds, so a missing cost has to be bound as NULL;
            // otherwise the cost of the previous call would be written to this row.
            if (figures.total_cost_usd)
                update.bind(5, *figures.total_cost_usd);
            else
                update.bind(5);
            sql::bind_text(update, 6, session_id);
            update.exec();
            // SQLite refuses new binds on a statement that has been stepped and not reset.
            update.reset();
        });
    } catch (...) {
        // Statement and connection go together, and the next call opens both anew. Clearing m_last
        // makes that call write even when its figures are those of the last success.
        m_open.reset();
        m_last.reset();
        throw;
    }
    m_last = figures;
    m_last_session.assign(session_id);
}

void update_session_usage(std::string_view session_id, SessionUsage const& usage)
{
    // A fresh writer remembers nothing, so this writes at each call and opens and closes a
    // connection for it; repeated updates are cheaper through one kept UsageWriter.
    UsageWriter().update(session_id, usage);
}

void save_session_attachments(std::string_view session_id, std::vector<std::string> const& names)
{
    auto connection = open_connection();
    sql::translated([&] {
        SQLite::Statement update(connection.database(), "UPDATE sessions SET attachments = ?1 WHERE id = ?2");
        // The list is replaced whole, as a JSON array of strings, the one form that
        // attachments_from_column reads back as names.
        update.bind(1, json::write_compact(json::Value(names)));
        sql::bind_text(update, 2, session_id);
        update.exec();
    });
}

void delete_session(std::string_view session_id)
{
    auto connection = open_connection();
    sql::translated([&] {
        // The atoms go first, while search_session_keys still has the session's row for
        // search_atoms_delete to count down; deleting the session then removes that row and its
        // search_text rows. Each statement commits by itself, so a stop between them leaves a
        // session without atoms, which list_sessions leaves out.
        SQLite::Statement atoms(connection.database(), "DELETE FROM atoms WHERE session_id = ?1");
        sql::bind_text(atoms, 1, session_id);
        atoms.exec();
        SQLite::Statement session(connection.database(), "DELETE FROM sessions WHERE id = ?1");
        sql::bind_text(session, 1, session_id);
        session.exec();
    });
}

namespace {

// One source atom with its values exactly as stored: a copy must not
// normalise texts that load_session would read by its fallbacks.
struct StoredAtom {
    std::string atom_type;
    // Optional where the column may be NULL, so that the copy keeps NULL and empty text apart.
    std::optional<std::string> file_path;
    std::optional<std::string> file_type;
    std::optional<std::string> action;
    std::string content;
    std::int32_t collapsed;
    std::string source;
    std::string received_at;
};

}

static std::vector<StoredAtom> read_stored_atoms(SQLite::Database& database, std::string_view session_id)
{
    // The positions 0 to 7 read below follow this select list, so the two change together.
    SQLite::Statement query(database,
        "SELECT atom_type, file_path, file_type, action, content, collapsed, source, received_at FROM atoms "
        "WHERE session_id = ?1 ORDER BY received_at ASC");
    sql::bind_text(query, 1, session_id);
    std::vector<StoredAtom> atoms;
    while (query.executeStep()) {
        atoms.push_back(StoredAtom {
            .atom_type = sql::text(query, 0),
            .file_path = sql::optional_text(query, 1),
            .file_type = sql::optional_text(query, 2),
            .action = sql::optional_text(query, 3),
            .content = sql::text(query, 4),
            .collapsed = sql::integer32(query, 5),
            .source = sql::text(query, 6),
            .received_at = sql::text(query, 7),
        });
    }
    return atoms;
}

static void copy_atoms(SQLite::Database& database, std::string_view source_id, std::string const& copy_id)
{
    // Destroyed without a commit, the transaction rolls back: the copy gets all of the atoms or
    // none.
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::DEFERRED);
    // Every row is read before the first insert, so the copies cannot show
    // up in the query that reads the source.
    auto atoms = read_stored_atoms(database, source_id);
    SQLite::Statement insert(database,
        "INSERT INTO atoms (id, session_id, atom_type, file_path, file_type, action, content, collapsed, source, "
        "received_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    // Where the search layout exists, each insert fires search_atoms_insert. With last_number at
    // 7, the first atom gives the copy number 8, and three atoms end as rowids (8 << 32) + 1 to +
    // 3 with an atom_count of 3.
    for (auto const& atom : atoms) {
        insert.bind(1, Uuid::v4().to_string());
        insert.bind(2, copy_id);
        insert.bind(3, atom.atom_type);
        sql::bind_optional_text(insert, 4, atom.file_path);
        sql::bind_optional_text(insert, 5, atom.file_type);
        sql::bind_optional_text(insert, 6, atom.action);
        insert.bind(7, atom.content);
        insert.bind(8, atom.collapsed);
        insert.bind(9, atom.source);
        insert.bind(10, atom.received_at);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// Takes a full id, not a prefix, and throws when no session has it.
std::string duplicate_session(std::string_view session_id)
{
    auto connection = open_connection();
    auto& database = connection.database();
    return sql::translated([&] {
        SQLite::Statement source(
            database, "SELECT project_id, command, title, working_dir FROM sessions WHERE id = ?1");
        sql::bind_text(source, 1, session_id);
        if (!source.executeStep())
            throw Error(sql::NO_ROWS);
        auto project_id = sql::text(source, 0);
        auto command = sql::optional_text(source, 1);
        // "Notes" becomes "Notes (copy)", and a copy of that "Notes (copy) (copy)"; a session
        // without a title gives " (copy)".
        auto title = sql::optional_text(source, 2).value_or("") + " (copy)";
        auto working_dir = sql::optional_text(source, 3);
        // Ends the read that the single step left open, so it does not last through the writes
        // below.
        source.reset();

        auto copy_id = Uuid::v4().to_string();
        // The copy starts now and is marked saved. Usage and attachments are not carried over:
        // their columns are not named, so they take the table's defaults.
        SQLite::Statement insert(database,
            "INSERT INTO sessions (id, project_id, started_at, command, title, working_dir, saved) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)");
        insert.bind(1, copy_id);
        insert.bind(2, project_id);
        insert.bind(3, time_text::to_db(now()));
        sql::bind_optional_text(insert, 4, command);
        insert.bind(5, title);
        sql::bind_optional_text(insert, 6, working_dir);
        insert.exec();

        // The row above is committed on its own; a failed copy leaves it
        // without atoms, which keeps it out of the session lists.
        copy_atoms(database, session_id, copy_id);
        return copy_id;
    });
}

}
