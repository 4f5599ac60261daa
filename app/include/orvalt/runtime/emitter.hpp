#pragma once

// The desktop shell's event emitter as the core sees it: one call per event,
// with its name and one JSON value as payload, delivered to every window. The
// window host implements it; tests use a recording one.

#include <string>

namespace orvalt {

class EventEmitter {
public:
    virtual ~EventEmitter() = default;

    // Thread-safe. Events from one thread reach the page in the order they
    // were emitted. `payload_json` is finished JSON text. A failed delivery is
    // not reported: every caller ignores it.
    virtual void emit(std::string name, std::string payload_json) = 0;
};

}
