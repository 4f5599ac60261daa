/*
 * Stands in for the event emitter in tests and keeps each event in memory, so that a test can
 * compare the whole list afterwards.
 */
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "orvalt/runtime/emitter.hpp"

namespace orvalt::protocol::testing {

struct Event {
    std::string name;
    std::string payload;

    bool operator==(Event const&) const = default;
    friend std::ostream& operator<<(std::ostream& out, Event const& event)
    {
        return out << event.name << ' ' << event.payload;
    }
};

class RecordingEmitter final : public runtime::EventEmitter {
public:
    void emit(std::string name, std::string payload_json, std::optional<std::string> session_id) override
    {
        // Both lists must grow together, or the shared index breaks. No lock guards them, so emits
        // must not overlap.
        events.push_back({ std::move(name), std::move(payload_json) });
        session_ids.push_back(std::move(session_id));
    }

    std::vector<Event> events;
    // The session each event named, by the index of the event.
    std::vector<std::optional<std::string>> session_ids;
};

}
