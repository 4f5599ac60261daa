#pragma once

// Small helpers shared by the store's statement code: turning SQLiteCpp's
// exceptions into Error with SQLite's own text, binding optional texts, and
// reading columns with the strict kinds the stores require.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/core/error.hpp"

namespace orvalt::storage::sql {

// Runs `body`; a SQLite::Exception leaves it as an Error holding exactly
// SQLite's message, so that every store call throws one error type.
template<typename Body> auto translated(Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (SQLite::Exception const& e) {
        throw Error(e.what());
    }
}

// The message of the database layer when a query that must give a row
// gives none.
inline constexpr char const* NO_ROWS = "Query returned no rows";

void bind_text(SQLite::Statement&, int index, std::string_view);
void bind_optional_text(SQLite::Statement&, int index, std::optional<std::string> const&);

// Readers that fail with "Invalid column type {kind} at index: {i}, name:
// {name}" when the value has another kind.
std::string text(SQLite::Statement&, int index);
std::optional<std::string> optional_text(SQLite::Statement&, int index);
// The text where the database keeps it, without a copy: valid until the
// statement steps or resets.
std::optional<std::string_view> optional_text_view(SQLite::Statement&, int index);
std::int64_t integer(SQLite::Statement&, int index);
std::uint64_t unsigned_integer(SQLite::Statement&, int index);
std::int32_t integer32(SQLite::Statement&, int index);

// True when the database file exists; without a home folder this throws.
// Readers use it to answer [] without creating the file.
bool database_file_exists();

// Throws Error with the connection's current SQLite message.
[[noreturn]] void throw_last_error(SQLite::Database&);

// True while the connection is inside an explicit transaction.
bool in_transaction(SQLite::Database&);

// Runs a statement whose outcome does not matter (a ROLLBACK after a failure).
void exec_ignoring_errors(SQLite::Database&, char const* statement);

}
