#pragma once

// What a run's flow waits for, one message at a time: the agent's next
// line, the end of its output, or a wake-up (a request to store what it
// holds, its flush timer, the agent's exit), after which it looks at what
// changed.
//
// The output is read by a task of its own, which queues each line here.
// Racing the line read itself against a request signal would not do: a line
// read just as the signal wins would be thrown away with the losing branch.
// One queue, received by the run alone, loses nothing, keeps the run's state
// in the run's own flow, and still wakes a run whose agent writes nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "orvalt/runtime/emitter.hpp"

namespace orvalt::process {

class LineReader;

class RunInbox {
public:
    struct Message {
        // clang-format off
        enum class Kind { Line, End, Wake };
        // clang-format on
        Kind kind;
        std::string line;
    };

    explicit RunInbox(boost::asio::any_io_executor const&);
    // As close().
    ~RunInbox(); // NOLINT(bugprone-exception-escape): see the definition
    RunInbox(RunInbox const&) = delete;
    RunInbox& operator=(RunInbox const&) = delete;

    // Starts the task that reads `out`; once per inbox.
    void start_reading(boost::asio::posix::stream_descriptor out, runtime::RunEvents const&);

    // A callback that queues a Wake. Any thread; never blocks; does nothing
    // once the inbox is closed or gone. With the queue full the wake-up is
    // not queued: the run is then busy with lines, and it looks at what may
    // have woken it after each message anyway.
    std::function<void()> waker() const;

    // The next message, for the run's flow alone; End after the last line
    // (also when reading failed) and whenever the inbox is closed.
    boost::asio::awaitable<Message> next();

    // Once `grace` has passed, the output ends as soon as the pipe has
    // nothing more to give (the reading of what is in it is not cut short).
    // For an agent that has exited: what it wrote is in the pipe already,
    // while a process it left behind may hold the pipe open for hours.
    void stop_waiting_after(std::chrono::steady_clock::duration grace);

    // Takes no more messages, stops the reading task and closes our end of
    // the pipe: an agent still writing gets a broken pipe. Idempotent.
    void close();

    using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Message)>;

private:
    boost::asio::strand<boost::asio::any_io_executor> m_strand;
    std::shared_ptr<Channel> m_channel;
    std::shared_ptr<LineReader> m_reader;
    std::shared_ptr<boost::asio::steady_timer> m_grace; // on the strand
    bool m_closed { false };
};

}
