#pragma once

// What a run's flow waits for, one message at a time: the agent's next
// line, the end of its output, or a request to store what it holds.
//
// The output is read by a task of its own, which queues each line here.
// Racing the line read itself against a request signal would not do: a line
// read just as the signal wins would be thrown away with the losing branch.
// One queue, received by the run alone, loses nothing, keeps the run's state
// in the run's own flow, and still wakes a run whose agent writes nothing.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>

#include "orvalt/runtime/app.hpp"

namespace orvalt::process {

class LineReader;

class RunInbox {
public:
    struct Message {
        enum class Kind { Line, End, FlushRequest };
        Kind kind;
        std::string line;
    };

    explicit RunInbox(boost::asio::any_io_executor);
    // As close().
    ~RunInbox();
    RunInbox(RunInbox const&) = delete;
    RunInbox& operator=(RunInbox const&) = delete;

    // Starts the task that reads `out`; once per inbox.
    void start_reading(boost::asio::posix::stream_descriptor out, AppHandle);

    // A callback that queues a FlushRequest. Any thread; never blocks; does
    // nothing once the inbox is closed or gone. With the queue full the
    // request is not queued: the run is then busy with lines, and it looks
    // for requests after each message anyway.
    std::function<void()> flush_requester() const;

    // The next message, for the run's flow alone; End after the last line
    // (also when reading failed) and whenever the inbox is closed.
    boost::asio::awaitable<Message> next();

    // Takes no more messages, stops the reading task and closes our end of
    // the pipe: an agent still writing gets a broken pipe. Idempotent.
    void close();

    using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Message)>;

private:
    boost::asio::strand<boost::asio::any_io_executor> m_strand;
    std::shared_ptr<Channel> m_channel;
    std::shared_ptr<LineReader> m_reader;
    bool m_closed { false };
};

}
