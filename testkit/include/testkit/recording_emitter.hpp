#pragma once

// An event emitter for tests: it records every event with the session it
// names, from any thread, and lets a test wait for the events it expects.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "orvalt/core/json_text.hpp"
#include "orvalt/runtime/emitter.hpp"

namespace testkit {

struct Event {
    std::string name;
    std::string payload;
    std::optional<std::string> session_id = std::nullopt; // the session the envelope names

    orvalt::json::Value value() const { return orvalt::json::Value::parse(payload); }
    std::string const& text() const { return debug_text; }

    friend bool operator==(Event const& a, Event const& b)
    {
        return a.name == b.name && a.payload == b.payload && a.session_id == b.session_id;
    }
    friend std::ostream& operator<<(std::ostream& out, Event const& event)
    {
        out << event.name << ' ' << event.payload;
        if (event.session_id)
            out << " (session " << *event.session_id << ')';
        return out;
    }

    // The text of a "session:debug" event, read once when it is recorded:
    // waits look at it over and over. Equality leaves it out.
    std::string debug_text {};
};

class RecordingEmitter final : public orvalt::runtime::EventEmitter {
public:
    void emit(std::string name, std::string payload_json, std::optional<std::string> session_id) override
    {
        {
            std::lock_guard guard(m_mutex);
            if (!m_filter || m_filter(name, payload_json)) {
                Event event { std::move(name), std::move(payload_json), std::move(session_id) };
                if (event.name == "session:debug")
                    event.debug_text = event.value().get<std::string>();
                m_events.push_back(std::move(event));
            }
        }
        m_changed.notify_all();
    }

    // Keeps only the events that pass (name, payload), for tests that emit
    // a lot. Set it before anything emits.
    void keep_only(std::function<bool(std::string const&, std::string const&)> filter) { m_filter = std::move(filter); }

    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_events.clear();
    }

    std::vector<Event> events() const
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }

    // The events as name and payload alone, for tests that check the
    // sessions apart or that send events of no session.
    std::vector<std::pair<std::string, std::string>> names_and_payloads() const
    {
        std::lock_guard guard(m_mutex);
        std::vector<std::pair<std::string, std::string>> out;
        for (auto const& event : m_events)
            out.emplace_back(event.name, event.payload);
        return out;
    }

    // The session each event named, by the index of the event.
    std::vector<std::optional<std::string>> session_ids() const
    {
        std::lock_guard guard(m_mutex);
        std::vector<std::optional<std::string>> out;
        for (auto const& event : m_events)
            out.push_back(event.session_id);
        return out;
    }

    // Waits until `done` holds for the events so far. The bound only keeps a
    // broken run from hanging the test; it is no assertion on speed.
    bool wait_until(std::function<bool(std::vector<Event> const&)> done, std::chrono::seconds bound = std::chrono::seconds(40)) const
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, bound, [&] { return done(m_events); });
    }
    bool wait_for_debug(std::string const& text) const
    {
        return wait_until([&](auto const& events) {
            for (auto const& e : events)
                if (e.name == "session:debug" && e.text() == text)
                    return true;
            return false;
        });
    }
    bool wait_for(std::string const& name, std::size_t count = 1) const
    {
        return wait_until([&](auto const& events) {
            std::size_t seen = 0;
            for (auto const& e : events)
                seen += e.name == name;
            return seen >= count;
        });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Event> m_events;
    std::function<bool(std::string const&, std::string const&)> m_filter;
};

}
