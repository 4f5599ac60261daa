#pragma once

// An unbounded channel of byte chunks from one producer thread to one
// consumer thread. The producer closes it when it has nothing more to send;
// the consumer then receives what is still queued and after that "closed".

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace orvalt::platform {

class ByteChannel {
public:
    enum class Status {
        Chunk,
        Timeout,
        Closed,
    };
    struct Received {
        Status status;
        std::string bytes; // the chunk when status is Chunk, else empty
    };

    // Sending on a closed channel drops the chunk.
    void send(std::string chunk);
    void close();

    // Waits at most `timeout` for a chunk; a closed channel answers at once
    // once every queued chunk has been received.
    Received receive_for(std::chrono::steady_clock::duration timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::string> m_chunks;
    bool m_closed = false;
};

}
