/*
 * Binds parameters and reads columns for SQLite statements with strict typing: a column whose
 * storage class differs from the requested one raises an Error instead of being converted by
 * SQLite. The narrower integer readers build on the 64-bit one, and the owning optional text
 * reader copies from the view reader. The remaining helpers query or drive the connection through
 * its raw handle.
 */
#include "sql.hpp"

#include <limits>
#include <system_error>

#include <sqlite3.h>

#include "orvalt/core/data_folder.hpp"

namespace orvalt::storage::sql {

// Parameter indexes start at 1, whereas the column indexes used by the readers below start at 0.
void bind_text(SQLite::Statement& statement, int index, std::string_view value)
{
    statement.bind(index, std::string(value));
}

void bind_optional_text(SQLite::Statement& statement, int index, std::optional<std::string> const& value)
{
    // An empty string is still bound as text; only nullopt becomes NULL.
    if (value)
        statement.bind(index, *value);
    else
        statement.bind(index);
}

static char const* kind_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

[[noreturn]] static void wrong_kind(SQLite::Statement& statement, int index, int type)
{
    throw Error(std::string("Invalid column type ") + kind_name(type) + " at index: " + std::to_string(index)
        + ", name: " + statement.getColumnName(index));
}

// NULL is rejected here too; nullable columns need optional_text.
std::string text(SQLite::Statement& statement, int index)
{
    auto column = statement.getColumn(index);
    if (column.getType() != SQLITE_TEXT)
        wrong_kind(statement, index, column.getType());
    return column.getString();
}

std::optional<std::string> optional_text(SQLite::Statement& statement, int index)
{
    auto view = optional_text_view(statement, index);
    if (!view)
        return std::nullopt;
    return std::string(*view);
}

// The view borrows SQLite's buffer, so it must be used or copied before the statement is stepped,
// reset or destroyed.
std::optional<std::string_view> optional_text_view(SQLite::Statement& statement, int index)
{
    auto column = statement.getColumn(index);
    if (column.getType() == SQLITE_NULL)
        return std::nullopt;
    if (column.getType() != SQLITE_TEXT)
        wrong_kind(statement, index, column.getType());
    // The pointer first, then the size: the size is of the text form.
    auto const* text = column.getText();
    return std::string_view(text, static_cast<std::size_t>(column.getBytes()));
}

std::int64_t integer(SQLite::Statement& statement, int index)
{
    auto column = statement.getColumn(index);
    // Without this check SQLite would coerce, reading the text "12abc" as 12 and NULL as 0.
    if (column.getType() != SQLITE_INTEGER)
        wrong_kind(statement, index, column.getType());
    return column.getInt64();
}

std::uint64_t unsigned_integer(SQLite::Statement& statement, int index)
{
    auto value = integer(statement, index);
    // A stored -1 would otherwise wrap to 18446744073709551615.
    if (value < 0)
        throw Error("Integral value out of range at index " + std::to_string(index) + ": " + std::to_string(value));
    return static_cast<std::uint64_t>(value);
}

std::int32_t integer32(SQLite::Statement& statement, int index)
{
    auto value = integer(statement, index);
    // 2147483647 passes, 2147483648 throws rather than being truncated.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw Error("Integral value out of range at index " + std::to_string(index) + ": " + std::to_string(value));
    return static_cast<std::int32_t>(value);
}

bool database_file_exists()
{
    auto path = db_path();
    std::error_code ec;
    // With the error code overload, a failed lookup yields false instead of an exception.
    return std::filesystem::exists(path, ec);
}

// Call directly after the failure, since a later call on the same connection can replace the
// message.
void throw_last_error(SQLite::Database& database) { throw Error(sqlite3_errmsg(database.getHandle())); }

// SQLite leaves autocommit mode at BEGIN and returns to it on COMMIT or ROLLBACK, so zero means a
// transaction is open.
bool in_transaction(SQLite::Database& database) { return sqlite3_get_autocommit(database.getHandle()) == 0; }

void exec_ignoring_errors(SQLite::Database& database, char const* statement)
{
    // The raw call: the outcome is disregarded on purpose, and SQLiteCpp
    // would throw for it.
    sqlite3_exec(database.getHandle(), statement, nullptr, nullptr, nullptr);
}

}
