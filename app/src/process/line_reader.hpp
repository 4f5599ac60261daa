#pragma once

// Reads the agent's standard output line by line through an 8192-byte read
// buffer. Lines end at "\n"; the "\n" and one "\r" before it are dropped; a
// last line without "\n" is still a line; a line may be of any length.

#include <cstddef>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace orvalt::process {

class LineReader {
public:
    explicit LineReader(boost::asio::posix::stream_descriptor pipe)
        : m_pipe(std::move(pipe))
    {
    }

    // The next line, or nullopt at the end of the output. A read error ends
    // the output like its end; the bytes received before it still count.
    boost::asio::awaitable<std::optional<std::string>> next_line();

    // Closes our end of the pipe: an agent still writing gets a broken pipe.
    void close();

    // From now on the output ends as soon as the pipe has nothing more to
    // give: what is in it is still read, but no more is waited for, and a
    // wait going on now ends at once. On the executor the reading runs on.
    void stop_waiting();

private:
    std::optional<std::string> take_line();

    boost::asio::posix::stream_descriptor m_pipe;
    std::string m_buffer;
    std::size_t m_start { 0 };   // first byte not yet handed out
    std::size_t m_scanned { 0 }; // bytes from m_start known to hold no "\n"
    bool m_ended { false };
    bool m_stop_waiting { false };
};

}
