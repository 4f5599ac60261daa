#include "orvalt/storage/connection.hpp"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "orvalt/core/error.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/core/unicode.hpp"
#include "sql.hpp"

namespace orvalt::storage {

Connection::Connection(std::unique_ptr<SQLite::Database> database)
    : m_database(std::move(database))
{
}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

static std::unique_ptr<SQLite::Database> open_file(std::string const& path)
{
    if (!unicode::is_valid_utf8(path) || path.find('\0') != std::string::npos)
        throw Error("the path is not valid UTF-8 text");
    // The connection is used by one thread at a time, so SQLite's own mutex
    // is not needed. SQLiteCpp closes the handle that a failed open still
    // hands back.
    auto database = std::make_unique<SQLite::Database>(
        path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX);
    sqlite3_extended_result_codes(database->getHandle(), 1);
    database->setBusyTimeout(BUSY_TIMEOUT_MS);
    return database;
}

Connection open_connection()
{
    auto path = db_path().string();
    auto connection = Connection(with_context("apertura DB: " + path, [&] { return open_file(path); }));
    // A failed migration closes the connection as it leaves this scope.
    migrate(connection);
    return connection;
}

}
