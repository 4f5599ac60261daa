#pragma once

// The answer a page call waits for, held until its command answers. It is
// sent exactly once: the first answer goes out, later ones are ignored, and
// a reply dropped without an answer rejects the call from its destructor, so
// the page's promise neither hangs nor reads as a success.
//
// `Channel` is what actually reaches the page (WebKit's script message reply
// in the window); it has `send(bool ok, std::string text)` and
// releases what it holds when it is destroyed.

#include <optional>
#include <string>
#include <utility>

namespace orvalt::host {

inline constexpr char const* CALL_DROPPED_TEXT = "internal error: the window dropped the call without an answer";

template<typename Channel>
class PendingReply {
public:
    explicit PendingReply(Channel channel)
        : m_channel(std::move(channel))
    {
    }
    PendingReply(PendingReply&& other) noexcept
        : m_channel(std::exchange(other.m_channel, std::nullopt))
    {
    }
    PendingReply& operator=(PendingReply&&) = delete;
    PendingReply(PendingReply const&) = delete;
    PendingReply& operator=(PendingReply const&) = delete;
    ~PendingReply()
    {
        if (m_channel)
            answer(false, CALL_DROPPED_TEXT);
    }

    // `ok` tells whether `text` is the JSON answer or the error text.
    void answer(bool ok, std::string text)
    {
        if (!m_channel)
            return;
        // Taken out before it sends: an answer that leads back here, or a
        // send that throws, still leaves the reply answered.
        auto channel = std::exchange(m_channel, std::nullopt);
        channel->send(ok, std::move(text));
    }
    bool answered() const { return !m_channel; }

private:
    std::optional<Channel> m_channel;
};

}
