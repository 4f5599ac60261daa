#include "orvalt/storage/connection.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "orvalt/core/error.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/core/unicode.hpp"
#include "read_connection.hpp"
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

namespace {

// A database this process has migrated: the file (by its device and inode,
// so that a file made anew at the same path is not taken for it) and
// SQLite's schema counter after the migration, which any later change of
// the schema, by whatever program, moves on.
struct MigratedFile {
    std::string path;
    FileId file;
    std::int64_t schema_counter;

    bool operator==(MigratedFile const&) const = default;
};

class MigratedFiles {
public:
    bool contains(MigratedFile const& file)
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_files.begin(), m_files.end(), file) != m_files.end();
    }

    void add(MigratedFile file)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_files, [&](MigratedFile const& known) { return known.path == file.path; });
        m_files.push_back(std::move(file));
    }

private:
    std::mutex m_mutex;
    std::vector<MigratedFile> m_files;
};

MigratedFiles& migrated_files()
{
    static MigratedFiles files;
    return files;
}

// nullopt when the file cannot be looked at: the connection is then
// migrated as on a first open.
std::optional<MigratedFile> identify(std::string const& path, SQLite::Database& database)
{
    auto file = file_id_of(path);
    if (!file)
        return std::nullopt;
    try {
        SQLite::Statement counter(database, "PRAGMA schema_version");
        if (!counter.executeStep())
            return std::nullopt;
        return MigratedFile { path, *file, counter.getColumn(0).getInt64() };
    } catch (SQLite::Exception const&) {
        return std::nullopt;
    }
}

}

Connection open_connection()
{
    auto path = db_path().string();
    auto connection = Connection(with_context("apertura DB: " + path, [&] { return open_file(path); }));
    // The schema check runs once per database in this process. Foreign keys
    // are a setting of each connection; the journal mode is kept in the file.
    if (auto file = identify(path, connection.database()); file && migrated_files().contains(*file)) {
        sql::translated([&] { connection.database().exec("PRAGMA foreign_keys=ON"); });
        return connection;
    }
    // A failed migration closes the connection as it leaves this scope.
    migrate(connection);
    if (auto file = identify(path, connection.database()))
        migrated_files().add(std::move(*file));
    return connection;
}

}
