#include "store_writer.hpp"

#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/runtime/runtime.hpp"

namespace orvalt::process {

namespace asio = boost::asio;

StoreWriter::StoreWriter(std::string session_id, std::optional<storage::SessionStore> store, asio::any_io_executor const& executor)
    : m_session_id(std::move(session_id))
    , m_store(std::move(store))
    , m_channel(executor, WAITING_BATCHES)
{
    runtime::spawn_detached(m_thread.get_executor(), write_jobs(), [](std::string const&) {
        // Not reached: the loop lets nothing out but its end.
    });
}

// NOLINTNEXTLINE(bugprone-exception-escape): join() throws only when the thread cannot be joined, and the program then ends
StoreWriter::~StoreWriter()
{
    // The thread sees the channel closed at its next receive, and ends.
    m_channel.close();
    m_thread.join();
}

asio::awaitable<void> StoreWriter::add(std::vector<Atom> atoms, std::vector<LineUsage> usages)
{
    Job job { .usages = std::move(usages), .atoms = std::move(atoms), .flushed = {} };
    co_await hand(std::move(job));
}

asio::awaitable<void> StoreWriter::flush_then(std::vector<LineUsage> usages, std::function<void(bool)> done)
{
    Job job { .usages = std::move(usages), .atoms = {}, .flushed = std::move(done) };
    co_await hand(std::move(job));
}

asio::awaitable<bool> StoreWriter::flush(std::vector<LineUsage> usages)
{
    // Room for the one answer, so that the thread never waits to give it.
    auto answer = std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code, bool)>>(
        co_await asio::this_coro::executor, 1);
    // Named, not made inside the co_await: g++ 12 destroys such a temporary
    // twice.
    auto tell = [answer](bool written) { answer->try_send(boost::system::error_code {}, written); };
    co_await flush_then(std::move(usages), std::move(tell));
    auto [error, written] = co_await answer->async_receive(asio::as_tuple(asio::use_awaitable));
    co_return !error && written;
}

asio::awaitable<void> StoreWriter::hand(Job job)
{
    // Fails only once the channel is closed, which the destructor alone
    // does: nothing is awaiting then.
    co_await m_channel.async_send(boost::system::error_code {}, std::move(job), asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> StoreWriter::write_jobs()
{
    while (true) {
        auto [error, job] = co_await m_channel.async_receive(asio::as_tuple(asio::use_awaitable));
        if (error)
            co_return;
        // Each line's figures go in before the atoms of the lines after it.
        auto usage = job.usages.begin();
        auto store_usages_before = [&](std::size_t atom) {
            for (; usage != job.usages.end() && usage->before_atom <= atom; ++usage)
                store_usage(usage->usage);
        };
        for (std::size_t i = 0; i < job.atoms.size(); ++i) {
            store_usages_before(i);
            // Without a store the atoms are dropped here, unstored.
            if (!m_store)
                continue;
            try {
                m_store->add_atom(std::move(job.atoms[i]));
            } catch (std::exception const&) {
                // The store keeps the atoms it could not write and tries them
                // again with the next ones.
            }
        }
        // And those of lines after the last atom, or of lines whose atoms
        // were not handed with them.
        store_usages_before(std::numeric_limits<std::size_t>::max());
        if (job.flushed) {
            bool written = true;
            try {
                if (m_store)
                    m_store->flush();
            } catch (std::exception const&) {
                // The atoms stay buffered for the next flush.
                written = false;
            }
            try {
                job.flushed(written);
            } catch (std::exception const&) {
                // The one who waits is not told; the loop must go on, or the
                // run would wait for ever at its next hand-off.
            }
        }
    }
}

void StoreWriter::store_usage(SessionUsage const& usage)
{
    try {
        m_usage.update(m_session_id, usage);
    } catch (std::exception const&) {
        // The event went out already; the next figures replace these.
    }
}

}
