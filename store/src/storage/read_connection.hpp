#pragma once

// The read connection a thread keeps between store calls. Opening a
// connection (and the full-text tables reading their settings on first use)
// costs more than most of the reads the page asks for, so the reading calls
// run on a connection that the calling thread keeps while the database at
// the store's path is the same file, with the statements they prepared.
// Between two calls no statement is left running, so no read transaction
// stays open and every call sees what was committed before it began.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace orvalt::storage {

// A file by its device and inode. A file stays allocated while it is open,
// so a database made anew at the same path while a connection holds the old
// one is always another file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(FileId const&) const = default;
};

// nullopt when the path cannot be looked at.
std::optional<FileId> file_id_of(std::string const& path);

class ReadConnection;

// The calling thread's read connection for the length of one store call.
// A call made while the thread's connection is taken (a store call inside
// another) gets a connection of its own, closed when it ends.
class ReadLease {
public:
    ReadLease();
    ~ReadLease();
    ReadLease(ReadLease const&) = delete;
    ReadLease& operator=(ReadLease const&) = delete;

    SQLite::Database& database();

    // The statement for `sql`, prepared once per connection; reset, its
    // values cleared, when the lease ends.
    SQLite::Statement& statement(std::string const& sql);

    // Whether this connection has found the search layout finished.
    bool layout_ready() const;
    void set_layout_ready();

    // The call failed: the connection is closed rather than kept.
    void failed() { m_failed = true; }

    // For a call that reads much of the file (a whole session's atoms): the
    // file is unmapped when the call ends, so the pages it touched do not
    // stay resident for as long as the thread keeps its connection. The next
    // call maps again what it reads.
    void unmap_at_end() { m_unmap = true; }

private:
    std::unique_ptr<ReadConnection> m_connection;
    bool m_failed = false;
    bool m_unmap = false;
};

// Runs body(ReadLease&); a failure closes the connection.
template<typename Body> auto with_read_connection(Body&& body) -> decltype(body(std::declval<ReadLease&>()))
{
    ReadLease lease;
    try {
        return body(lease);
    } catch (...) {
        lease.failed();
        throw;
    }
}

}
