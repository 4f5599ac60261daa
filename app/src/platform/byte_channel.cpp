/*
 * A queue of byte chunks between threads: send() appends under the mutex and wakes one receiver,
 * which takes chunks in the order they were queued.
 */
#include "orvalt/platform/byte_channel.hpp"

namespace orvalt::platform {

void ByteChannel::send(std::string chunk)
{
    {
        std::lock_guard lock(m_mutex);
        // A chunk sent after close() is dropped silently.
        if (m_closed)
            return;
        m_chunks.push_back(std::move(chunk));
    }
    m_ready.notify_one();
}

void ByteChannel::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

ByteChannel::Received ByteChannel::receive_for(std::chrono::steady_clock::duration timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    m_ready.wait_until(lock, deadline, [&] { return !m_chunks.empty() || m_closed; });
    // Tested before m_closed, so chunks queued before close() are still delivered.
    if (!m_chunks.empty()) {
        auto chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return { Status::Chunk, std::move(chunk) };
    }
    if (m_closed)
        return { Status::Closed, {} };
    return { Status::Timeout, {} };
}

}
