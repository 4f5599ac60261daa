#include "run_inbox.hpp"

#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "line_reader.hpp"
#include "orvalt/runtime/runtime.hpp"

namespace orvalt::process {

namespace asio = boost::asio;
using Message = RunInbox::Message;

namespace {

// Lines read ahead of the run. Past this the reading task waits, so that an
// agent that writes faster than its run handles is held back by its pipe, as
// it would be without the inbox, instead of growing our memory.
constexpr std::size_t QUEUED_MESSAGES = 64;

asio::awaitable<bool> queue(std::shared_ptr<RunInbox::Channel> channel, Message message)
{
    auto [error] = co_await channel->async_send(boost::system::error_code {}, std::move(message), asio::as_tuple(asio::use_awaitable));
    co_return !error;
}

// Runs on the inbox's strand, as close() does, so that the channel and the
// pipe are never closed in the middle of one of its steps.
asio::awaitable<void> read_lines(std::shared_ptr<LineReader> reader, std::shared_ptr<RunInbox::Channel> channel, runtime::RunEvents events)
{
    std::optional<std::string> failure;
    try {
        while (auto line = co_await reader->next_line()) {
            Message message { Message::Kind::Line, std::move(*line) };
            if (!co_await queue(channel, std::move(message)))
                co_return; // the run takes no more messages
        }
    } catch (std::exception const& e) {
        // Only running out of memory gets here (a line of any length is
        // read whole). The run still ends as usual, so that its agent does
        // not stay registered for ever.
        failure = e.what();
    }
    if (failure)
        events.debug("[stdout] reading stopped: " + *failure);
    Message end { Message::Kind::End, {} };
    co_await queue(channel, std::move(end));
}

}

RunInbox::RunInbox(asio::any_io_executor const& executor)
    : m_strand(asio::make_strand(executor))
    , m_channel(std::make_shared<Channel>(m_strand, QUEUED_MESSAGES))
{
}

// NOLINTNEXTLINE(bugprone-exception-escape): close() throws only when its work cannot be posted, and the program then ends
RunInbox::~RunInbox()
{
    close();
}

void RunInbox::start_reading(asio::posix::stream_descriptor out, runtime::RunEvents const& events)
{
    m_reader = std::make_shared<LineReader>(std::move(out));
    runtime::spawn_detached(m_strand, read_lines(m_reader, m_channel, events), [events, channel = m_channel](std::string const&) {
        events.debug("[stdout] reader failed");
        // No End will come; a closed channel answers the run's wait with one.
        channel->close();
    });
}

std::function<void()> RunInbox::waker() const
{
    return [weak = std::weak_ptr<Channel>(m_channel)] {
        if (auto channel = weak.lock())
            channel->try_send(boost::system::error_code {}, Message { Message::Kind::Wake, {} });
    };
}

asio::awaitable<Message> RunInbox::next()
{
    // A message already queued is taken at once, without a round through
    // the executor; that is the common case while an agent is writing.
    std::optional<Message> ready;
    m_channel->try_receive([&ready](boost::system::error_code error, Message message) {
        if (!error)
            ready = std::move(message);
    });
    if (ready)
        co_return std::move(*ready);
    auto [error, message] = co_await m_channel->async_receive(asio::as_tuple(asio::use_awaitable));
    if (error)
        co_return Message { Message::Kind::End, {} };
    co_return std::move(message);
}

void RunInbox::stop_waiting_after(std::chrono::steady_clock::duration grace)
{
    if (m_closed || !m_reader || m_grace)
        return;
    m_grace = std::make_shared<asio::steady_timer>(m_strand, grace);
    // The reader is touched on the strand alone, like the reading task.
    m_grace->async_wait([reader = m_reader](boost::system::error_code error) {
        if (!error)
            reader->stop_waiting();
    });
}

void RunInbox::close()
{
    if (m_closed)
        return;
    m_closed = true;
    asio::post(m_strand, [channel = m_channel, reader = m_reader, grace = m_grace] {
        if (grace)
            grace->cancel();
        // A send the reading task waits with is cancelled (the task then
        // stops) and every later one fails. cancel() must come first: Asio
        // 1.81 takes the waiting operations of a closed channel for receives.
        channel->cancel();
        channel->close();
        if (reader)
            reader->close();
    });
}

}
