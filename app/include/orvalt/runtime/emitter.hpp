#pragma once

// The desktop shell's event emitter as the core sees it: one call per event,
// with its name, one JSON value as payload and the session of the run it
// belongs to, delivered to every window. The window host implements it;
// tests use a recording one.

#include <optional>
#include <string>
#include <string_view>

#include "orvalt/core/json_text.hpp"

namespace orvalt::runtime {

class EventEmitter {
public:
    virtual ~EventEmitter() = default;

    // Thread-safe. Events from one thread reach the page in the order they
    // were emitted. `payload_json` is finished JSON text. `session_id` is the
    // id of the run's session, as its command answered or received it, so
    // that the page never applies one session's events to another; events
    // that belong to no run (the window's drag events, the upload retry's
    // summary) have none. A failed delivery is not reported: every caller
    // ignores it.
    virtual void emit(std::string name, std::string payload_json, std::optional<std::string> session_id) = 0;
};

// The events of one run: each names the run's session. A small copyable
// value; the emitter it points at outlives every run.
class RunEvents {
public:
    RunEvents(EventEmitter& emitter, std::string session_id)
        : m_emitter(&emitter)
        , m_session_id(std::move(session_id))
    {
    }

    void emit(std::string name, std::string payload_json) const
    {
        m_emitter->emit(std::move(name), std::move(payload_json), m_session_id);
    }

    // "session:debug" with `text` as a JSON string.
    void debug(std::string_view text) const
    {
        emit("session:debug", json::quoted(text));
    }

    std::string const& session_id() const { return m_session_id; }

private:
    EventEmitter* m_emitter;
    std::string m_session_id;
};

}
