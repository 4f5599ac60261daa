#pragma once

// The run's writes to the database (its atoms through its session store,
// its usage figures through a usage writer), made on a thread of the run's
// own.
//
// Storing an atom costs many times what reading and parsing its line does
// (a transaction per ten atoms, synced, through the full-text triggers), and
// any write waits while another connection holds the database's write lock,
// so a run that wrote itself would read its agent's output at the pace of
// its disk. Here the run hands each batch over and reads on; the thread
// writes the batches in the order they were handed. A few batches
// may wait for it: past those the run waits at the hand-off, so that a slow
// disk holds back the agent (through its pipe) instead of growing our
// memory.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/thread_pool.hpp>

#include "orvalt/records/atom.hpp"
#include "orvalt/records/session_usage.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/usage_writer.hpp"

namespace orvalt::process {

// The usage figures of one line of the agent's output, stored before the
// batch's atom `before_atom` (the number of the batch's atoms that came
// from earlier lines): each line's figures reach the store in the order
// the lines came, between the atoms of the lines around it.
struct LineUsage {
    std::size_t before_atom = 0;
    SessionUsage usage;
};

class StoreWriter {
public:
    // Batches handed over and not yet taken up by the thread, past which
    // the hand-off waits.
    static constexpr std::size_t WAITING_BATCHES = 4;

    // The usage is stored for `session_id`, also without a store (a run
    // whose store could not be opened). `executor` is the run's: the
    // hand-off resumes the run there.
    StoreWriter(std::string session_id, std::optional<storage::SessionStore>, boost::asio::any_io_executor const& executor);
    // Stops the thread once it has ended its current step and waits for it;
    // what was not written by then is dropped with the store, as a store
    // dropped before its flush drops its buffer.
    ~StoreWriter(); // NOLINT(bugprone-exception-escape): see the definition
    StoreWriter(StoreWriter const&) = delete;
    StoreWriter& operator=(StoreWriter const&) = delete;

    // Hands the atoms to the store, after every batch handed before, with
    // the usage figures of their lines, each stored in its place among
    // them; waits while WAITING_BATCHES batches wait already. Failures are
    // not told: the store keeps the atoms it could not write for its next
    // try, and figures that could not be written are replaced by the next.
    boost::asio::awaitable<void> add(std::vector<Atom>, std::vector<LineUsage>);

    // Once every batch handed before is added and `usages` stored, writes
    // what the store holds and tells `done`, on the writer's thread, whether
    // that succeeded. The run does not wait for the write.
    boost::asio::awaitable<void> flush_then(std::vector<LineUsage> usages, std::function<void(bool)> done);

    // As flush_then, and waits for the write: true when it succeeded.
    boost::asio::awaitable<bool> flush(std::vector<LineUsage> usages);

private:
    struct Job {
        std::vector<LineUsage> usages;
        std::vector<Atom> atoms;
        // Set for a flush; called with its outcome.
        std::function<void(bool)> flushed;
    };
    using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Job)>;

    boost::asio::awaitable<void> hand(Job);
    boost::asio::awaitable<void> write_jobs();
    void store_usage(SessionUsage const&);

    // Used by the writer's thread alone while it runs.
    std::string m_session_id;
    std::optional<storage::SessionStore> m_store;
    storage::UsageWriter m_usage;
    Channel m_channel;
    boost::asio::thread_pool m_thread { 1 };
};

}
