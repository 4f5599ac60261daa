#pragma once

// The pending answer of one command call. It is answered exactly once: the
// first resolve() or reject() wins, and a Reply dropped without an answer
// rejects the call itself, so no page promise hangs or reads as a success.

#include <functional>
#include <memory>
#include <string>

namespace orvalt::commands {

class Reply {
public:
    // `ok` tells whether `text` is the JSON answer or the error text. The sink
    // may be called on any thread.
    using Sink = std::function<void(bool ok, std::string text)>;

    explicit Reply(Sink sink);
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;
    ~Reply();

    void resolve(std::string answer_json);
    void reject(std::string error_text);
    bool answered() const { return !m_sink; }

private:
    void send(bool ok, std::string text);

    std::unique_ptr<Sink> m_sink;
};

}
