// Reading a session's atoms back. The stored texts are read leniently (a
// database written by another version may hold odd values), but the column
// kinds strictly: a value of the wrong kind fails the whole load.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/core/time_text.hpp"
#include "read_connection.hpp"
#include "sql.hpp"

namespace orvalt::storage {

static Uuid uuid_or_new(std::string const& text)
{
    auto parsed = Uuid::parse(text);
    if (auto const* id = std::get_if<Uuid>(&parsed))
        return *id;
    return Uuid::v4();
}

static std::optional<FileType> file_type_from_column(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    return file_type_from_text(*text).value_or(FileType::Other);
}

static std::optional<FileAction> action_from_column(std::optional<std::string> const& text)
{
    if (!text)
        return std::nullopt;
    if (*text == "Create")
        return FileAction::Create;
    if (*text == "Delete")
        return FileAction::Delete;
    return FileAction::Modify;
}

static Instant time_or_now(std::string const& text)
{
    auto parsed = time_text::parse(text);
    return parsed.value ? *parsed.value : now();
}

namespace {

// Every row of a load carries the same session id text (the query matches it
// exactly), so it is parsed once; a text that is no UUID gets a new one on
// every row, as any other id does.
class SessionIdReader {
public:
    Uuid read(std::string const& text)
    {
        if (m_id && text == m_text)
            return *m_id;
        auto parsed = Uuid::parse(text);
        auto const* id = std::get_if<Uuid>(&parsed);
        if (!id)
            return Uuid::v4();
        m_text = text;
        m_id = *id;
        return *id;
    }

private:
    std::string m_text;
    std::optional<Uuid> m_id;
};

}

static Atom atom_from_row(SQLite::Statement& row, SessionIdReader& session_ids)
{
    // Every column is read (and its kind checked) before any fallback applies.
    auto id = sql::text(row, 0);
    auto session_id = sql::text(row, 1);
    auto atom_type = sql::text(row, 2);
    auto file_path = sql::optional_text(row, 3);
    auto file_type = sql::optional_text(row, 4);
    auto action = sql::optional_text(row, 5);
    auto content = sql::text(row, 6);
    auto collapsed = sql::integer32(row, 7);
    auto source = sql::text(row, 8);
    auto received_at = sql::text(row, 9);
    return Atom {
        .id = uuid_or_new(id),
        .atom_type = atom_type_from_text(atom_type).value_or(AtomType::AgentNote),
        .file_path = std::move(file_path),
        .file_type = file_type_from_column(file_type),
        .action = action_from_column(action),
        .content = std::move(content),
        .collapsed = collapsed != 0,
        .source = source == "Stderr" ? AtomSource::Stderr : AtomSource::Stdout,
        .received_at = time_or_now(received_at),
        .session_id = session_ids.read(session_id),
    };
}

std::vector<Atom> load_session(std::string_view session_id)
{
    if (!sql::database_file_exists())
        return {};
    return sql::translated([&] {
        return with_read_connection([&](ReadLease& lease) {
            lease.unmap_at_end();
            auto& query = lease.statement(
                "SELECT id, session_id, atom_type, file_path, file_type, action, content, collapsed, source, "
                "received_at FROM atoms WHERE session_id = ?1 ORDER BY received_at ASC");
            sql::bind_text(query, 1, session_id);
            std::vector<Atom> atoms;
            SessionIdReader session_ids;
            while (query.executeStep())
                atoms.push_back(atom_from_row(query, session_ids));
            return atoms;
        });
    });
}

}
