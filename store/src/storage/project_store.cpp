/*
 * Keeps projects as rows of the SQLite database and hands them back with a count of their
 * sessions. Writing calls each open a connection for the one call, while reading calls borrow the
 * thread's kept connection through with_read_connection. Both reads build on one shared query
 * text, whose column order project_from_row depends on. A new project's slug is derived from its
 * title and numbered until no stored row has it; later updates leave it alone.
 */
#include "orvalt/storage/project_store.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/storage/connection.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/core/uuid.hpp"
#include "read_connection.hpp"
#include "sql.hpp"

namespace orvalt::storage {

// The LEFT JOIN keeps projects without sessions, and COUNT(s.id) skips the NULL such a row
// carries, so they count 0. A caller must append GROUP BY p.id, after any WHERE.
static constexpr char const* PROJECT_QUERY
    = "SELECT p.id, p.title, p.slug, p.description, p.working_dir, p.color, p.tirvex_ref, p.created_at, "
      "p.updated_at, COUNT(s.id) AS session_count FROM projects p LEFT JOIN sessions s ON s.project_id = p.id";

// Reads by position: a column added to or moved in PROJECT_QUERY must be matched here.
static Project project_from_row(SQLite::Statement& row)
{
    return Project {
        .id = sql::text(row, 0),
        .title = sql::text(row, 1),
        .slug = sql::text(row, 2),
        .description = sql::optional_text(row, 3),
        .working_dir = sql::optional_text(row, 4),
        .color = sql::optional_text(row, 5),
        .tirvex_ref = sql::optional_text(row, 6),
        .created_at = sql::text(row, 7),
        .updated_at = sql::text(row, 8),
        .session_count = sql::unsigned_integer(row, 9),
    };
}

// Lowercases the title and turns each run of other characters between letters or digits into one
// underscore: "Hello, World!" gives "hello_world".
std::string make_slug(std::string_view title)
{
    auto lower = unicode::to_lower(title);
    std::string slug;
    bool pending_separator = false;
    // The loop has no step of its own; next_char moves pos past the character it returns.
    for (std::size_t pos = 0; pos < lower.size();) {
        auto c = unicode::next_char(lower, pos);
        if (!unicode::is_letter_or_digit(c)) {
            pending_separator = true;
            continue;
        }
        // The underscore is written only once a further letter or digit follows, so a slug never
        // ends in one, and the empty check keeps it from starting with one.
        if (pending_separator && !slug.empty())
            slug += '_';
        pending_separator = false;
        unicode::append_utf8(slug, c);
    }
    // A title with no letter or digit still needs a slug, since the column is NOT NULL.
    return slug.empty() ? std::string("project") : slug;
}

static bool slug_taken(SQLite::Database& database, std::string const& candidate)
{
    // A failed check counts as free: the UNIQUE constraint still refuses a
    // slug that is in fact taken, with SQLite's own message.
    try {
        SQLite::Statement query(database, "SELECT 1 FROM projects WHERE slug = ?1");
        query.bind(1, candidate);
        return query.executeStep();
    } catch (SQLite::Exception const&) {
        return false;
    }
}

// Tries the bare slug first, then suffixes from 2 upwards: with "notes" and "notes_2" taken, the
// result is "notes_3".
static std::string unique_slug(SQLite::Database& database, std::string_view title)
{
    auto base = make_slug(title);
    auto candidate = base;
    for (unsigned number = 2; slug_taken(database, candidate); ++number)
        candidate = base + "_" + std::to_string(number);
    return candidate;
}

// Returns the values it inserted without reading the row back; the session count is 0 because the
// id is new.
Project create_project(ProjectFields const& fields)
{
    auto connection = open_connection();
    auto& database = connection.database();
    return sql::translated([&] {
        Project project {
            .id = Uuid::v4().to_string(),
            .title = fields.title,
            .slug = unique_slug(database, fields.title),
            .description = fields.description,
            .working_dir = fields.working_dir,
            .color = fields.color,
            .tirvex_ref = fields.tirvex_ref,
            .created_at = time_text::to_db(now()),
            .updated_at = {},
            .session_count = 0,
        };
        // Copied rather than taken from a second clock reading, so both times of a new project are
        // equal.
        project.updated_at = project.created_at;
        SQLite::Statement insert(database,
            "INSERT INTO projects (id, title, slug, description, working_dir, color, tirvex_ref, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        insert.bind(1, project.id);
        insert.bind(2, project.title);
        insert.bind(3, project.slug);
        sql::bind_optional_text(insert, 4, project.description);
        sql::bind_optional_text(insert, 5, project.working_dir);
        sql::bind_optional_text(insert, 6, project.color);
        sql::bind_optional_text(insert, 7, project.tirvex_ref);
        insert.bind(8, project.created_at);
        insert.bind(9, project.updated_at);
        insert.exec();
        return project;
    });
}

std::vector<Project> list_projects()
{
    if (!sql::database_file_exists())
        return {};
    return sql::translated([&] {
        return with_read_connection([&](ReadLease& lease) {
            // The order compares stored text, so newest first holds as long as the texts from
            // time_text::to_db sort in time order.
            auto& query = lease.statement(std::string(PROJECT_QUERY) + " GROUP BY p.id ORDER BY p.created_at DESC");
            std::vector<Project> projects;
            while (query.executeStep())
                projects.push_back(project_from_row(query));
            return projects;
        });
    });
}

Project get_project(std::string_view id)
{
    return sql::translated([&] {
        return with_read_connection([&](ReadLease& lease) {
            // Without GROUP BY the aggregate would yield one row of NULLs for an unknown id, and
            // the check for no row below would never fire.
            auto& query = lease.statement(std::string(PROJECT_QUERY) + " WHERE p.id = ?1 GROUP BY p.id");
            sql::bind_text(query, 1, id);
            // The throw passes through with_read_connection, so an unknown id also closes the
            // thread's connection instead of keeping it.
            if (!query.executeStep())
                throw Error(sql::NO_ROWS);
            return project_from_row(query);
        });
    });
}

// Overwrites all the listed columns, so a caller must pass the values it wants kept as well. An id
// that matches no row changes nothing and raises no error.
void update_project(std::string_view id, ProjectFields const& fields)
{
    auto connection = open_connection();
    sql::translated([&] {
        SQLite::Statement update(connection.database(),
            "UPDATE projects SET title=?1, description=?2, working_dir=?3, color=?4, tirvex_ref=?5, updated_at=?6 "
            "WHERE id=?7");
        update.bind(1, fields.title);
        sql::bind_optional_text(update, 2, fields.description);
        sql::bind_optional_text(update, 3, fields.working_dir);
        sql::bind_optional_text(update, 4, fields.color);
        sql::bind_optional_text(update, 5, fields.tirvex_ref);
        update.bind(6, time_text::to_db(now()));
        sql::bind_text(update, 7, id);
        update.exec();
    });
}

// An unknown id deletes nothing and is not reported.
void delete_project(std::string_view id)
{
    auto connection = open_connection();
    sql::translated([&] {
        // The connection enforces foreign keys, so the project's sessions and
        // their atoms go with it in this one statement.
        SQLite::Statement remove(connection.database(), "DELETE FROM projects WHERE id = ?1");
        sql::bind_text(remove, 1, id);
        remove.exec();
    });
}

}
