// Reading sessions: one, a project's list, and the full-text search.

#include "orvalt/storage/session_store.hpp"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "orvalt/core/json_text.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/core/unicode.hpp"
#include "sql.hpp"

namespace orvalt::storage {

static constexpr char const* SESSION_QUERY
    = "SELECT s.id, s.project_id, s.started_at, s.command, s.title, s.working_dir, COUNT(a.id) AS atom_count, "
      "s.input_tokens, s.output_tokens, s.cache_read_tokens, s.cache_write_tokens, s.total_cost_usd, s.attachments "
      "FROM sessions s LEFT JOIN atoms a ON a.session_id = s.id";

static std::optional<double> cost_from_column(SQLite::Statement& row, int index)
{
    auto column = row.getColumn(index);
    switch (column.getType()) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return static_cast<double>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    default:
        // Reading it as a number fails with the kind-mismatch message.
        sql::integer(row, index);
        return std::nullopt;
    }
}

// Anything but a JSON array of strings reads as no attachments: the column
// is only ever a convenience for the interface.
static std::vector<std::string> attachments_from_column(SQLite::Statement& row, int index)
{
    auto stored = sql::optional_text(row, index);
    if (!stored)
        return {};
    auto parsed = json::read(*stored);
    if (!parsed || !parsed.value->is_array())
        return {};
    std::vector<std::string> names;
    for (auto const& element : *parsed.value) {
        if (!element.is_string())
            return {};
        names.push_back(element.get<std::string>());
    }
    return names;
}

static Session session_from_row(SQLite::Statement& row)
{
    return Session {
        .id = sql::text(row, 0),
        .project_id = sql::text(row, 1),
        .started_at = sql::text(row, 2),
        .command = sql::optional_text(row, 3),
        .title = sql::optional_text(row, 4),
        .working_dir = sql::optional_text(row, 5),
        .atom_count = sql::unsigned_integer(row, 6),
        .input_tokens = sql::unsigned_integer(row, 7),
        .output_tokens = sql::unsigned_integer(row, 8),
        .cache_read_tokens = sql::unsigned_integer(row, 9),
        .cache_write_tokens = sql::unsigned_integer(row, 10),
        .total_cost_usd = cost_from_column(row, 11),
        .attachments = attachments_from_column(row, 12),
    };
}

static std::vector<Session> all_rows(SQLite::Statement& query)
{
    std::vector<Session> sessions;
    while (query.executeStep())
        sessions.push_back(session_from_row(query));
    return sessions;
}

Session get_session(std::string_view id)
{
    auto connection = open_connection();
    return sql::translated([&] {
        SQLite::Statement query(connection.database(), std::string(SESSION_QUERY) + " WHERE s.id = ?1 GROUP BY s.id");
        sql::bind_text(query, 1, id);
        if (!query.executeStep())
            throw Error(sql::NO_ROWS);
        return session_from_row(query);
    });
}

std::vector<Session> list_sessions(std::string_view project_id)
{
    if (!sql::database_file_exists())
        return {};
    auto connection = open_connection();
    return sql::translated([&] {
        SQLite::Statement query(connection.database(),
            std::string(SESSION_QUERY)
                + " WHERE s.project_id = ?1 GROUP BY s.id HAVING COUNT(a.id) > 0 ORDER BY s.started_at DESC");
        sql::bind_text(query, 1, project_id);
        return all_rows(query);
    });
}

std::string fts_query(std::string_view query)
{
    std::string match;
    auto add_word = [&](std::string_view word) {
        if (word.empty())
            return;
        if (!match.empty())
            match += ' ';
        // Quoting makes every word one phrase, so no text the user types can
        // act as FTS5 syntax; an inner quote is doubled to stay literal.
        match += '"';
        for (char c : word) {
            if (c == '"')
                match += '"';
            match += c;
        }
        match += "\"*";
    };
    std::size_t word_start = 0;
    for (std::size_t pos = 0; pos < query.size();) {
        auto char_start = pos;
        if (unicode::is_white_space(unicode::next_char(query, pos))) {
            add_word(query.substr(word_start, char_start - word_start));
            word_start = pos;
        }
    }
    add_word(query.substr(word_start));
    return match;
}

std::vector<Session> search_sessions(std::string_view project_id, std::string_view query)
{
    if (unicode::is_blank(query))
        return list_sessions(project_id);
    if (!sql::database_file_exists())
        return {};
    auto connection = open_connection();
    return sql::translated([&] {
        SQLite::Statement search(connection.database(),
            std::string(SESSION_QUERY)
                + " JOIN (SELECT DISTINCT session_id FROM sessions_fts WHERE sessions_fts MATCH ?1) f"
                  " ON f.session_id = s.id WHERE s.project_id = ?2 GROUP BY s.id ORDER BY s.started_at DESC");
        search.bind(1, fts_query(query));
        sql::bind_text(search, 2, project_id);
        return all_rows(search);
    });
}

}
