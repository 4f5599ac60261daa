#include "read_connection.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "orvalt/core/data_folder.hpp"
#include "orvalt/storage/connection.hpp"
#include "search_layout.hpp"
#include "sql.hpp"

namespace orvalt::storage {

std::optional<FileId> file_id_of(std::string const& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId { info.st_dev, info.st_ino };
}

// The most of the file a read connection maps.
constexpr std::int64_t MAPPED_BYTES = std::int64_t { 1 } << 30;

class ReadConnection {
public:
    explicit ReadConnection(std::string path_)
        : path(std::move(path_))
        , file(file_id_of(path))
        , connection(open_connection())
        , schema_counter(read_schema_counter())
    {
        // Kept only when it is known which file it holds: the one at the
        // path both before and after the opening.
        if (file_id_of(path) != file)
            file.reset();
        // Reads through a mapping of the file rather than copies into a
        // cache of the connection's own, which another connection's commit
        // empties: a kept connection's reads cost what the bare engine's do.
        map(MAPPED_BYTES);
        register_search_functions(connection.database());
    }

    // Setting the limit to 0 unmaps the file at once.
    void map(std::int64_t bytes)
    {
        sql::translated([&] { connection.database().exec("PRAGMA mmap_size=" + std::to_string(bytes)); });
    }

    // Drops the mapping and sets the limit again, for the next read to map
    // what it touches; false when it failed.
    bool unmap() noexcept
    {
        try {
            map(0);
            map(MAPPED_BYTES);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Still the file at the store's path, with the schema it had: a change
    // of the schema by any program goes through the opening's check again.
    bool current(std::string const& store_path)
    {
        if (store_path != path || !file || file_id_of(path) != file)
            return false;
        try {
            return read_schema_counter() == schema_counter;
        } catch (Error const&) {
            return false;
        }
    }

    SQLite::Statement& statement(std::string const& sql)
    {
        auto& slot = statements[sql];
        if (!slot)
            slot = std::make_unique<SQLite::Statement>(connection.database(), sql);
        if (std::find(used.begin(), used.end(), slot.get()) == used.end())
            used.push_back(slot.get());
        return *slot;
    }

    // Resets what the call used. True when nothing is left running and no
    // transaction open, so that the next call starts a read of its own.
    bool release()
    {
        bool cleared = true;
        for (auto* statement : used) {
            statement->tryReset();
            try {
                statement->clearBindings();
            } catch (SQLite::Exception const&) {
                cleared = false;
            }
        }
        used.clear();
        if (!cleared)
            return false;
        auto* handle = connection.database().getHandle();
        if (sqlite3_get_autocommit(handle) == 0)
            return false;
        for (auto* statement = sqlite3_next_stmt(handle, nullptr); statement;
             statement = sqlite3_next_stmt(handle, statement)) {
            if (sqlite3_stmt_busy(statement))
                return false;
        }
        return true;
    }

    bool keepable() const { return file.has_value(); }

    bool layout_ready = false;

    SQLite::Database& database() { return connection.database(); }

private:
    std::int64_t read_schema_counter()
    {
        return sql::translated([&] {
            if (!counter)
                counter = std::make_unique<SQLite::Statement>(connection.database(), "PRAGMA schema_version");
            counter->tryReset();
            std::int64_t value = counter->executeStep() ? counter->getColumn(0).getInt64() : -1;
            counter->tryReset();
            return value;
        });
    }

    std::string path;
    std::optional<FileId> file;
    Connection connection;
    // Statements go before the connection they belong to.
    std::unique_ptr<SQLite::Statement> counter;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements;
    std::vector<SQLite::Statement*> used;
    std::int64_t schema_counter;
};

// The thread's kept connection; empty while a lease holds it.
static thread_local std::unique_ptr<ReadConnection> kept_connection;

ReadLease::ReadLease()
{
    auto path = db_path().string();
    auto kept = std::move(kept_connection);
    if (kept && kept->current(path))
        m_connection = std::move(kept);
    else {
        kept.reset();
        m_connection = std::make_unique<ReadConnection>(path);
    }
}

ReadLease::~ReadLease()
{
    // A connection taken by a call inside this one may have been put back
    // meanwhile; one kept connection per thread is enough.
    bool keep = m_connection->release() && !m_failed && m_connection->keepable() && !kept_connection;
    if (keep && m_unmap)
        keep = m_connection->unmap();
    if (keep)
        kept_connection = std::move(m_connection);
}

SQLite::Database& ReadLease::database() { return m_connection->database(); }

bool ReadLease::layout_ready() const { return m_connection->layout_ready; }

void ReadLease::set_layout_ready() { m_connection->layout_ready = true; }

SQLite::Statement& ReadLease::statement(std::string const& sql)
{
    return sql::translated([&]() -> SQLite::Statement& { return m_connection->statement(sql); });
}

}
