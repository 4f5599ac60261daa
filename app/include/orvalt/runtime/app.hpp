#pragma once

// The application handle as the core sees it: the runtime that tasks run on
// and the emitter that events leave through. It is a small copyable value;
// both objects it points at are owned by the program (or the test) and live
// longer than every task started through it.

#include <string>
#include <string_view>

#include "orvalt/runtime/emitter.hpp"
#include "orvalt/runtime/runtime.hpp"

namespace orvalt {

class AppHandle {
public:
    AppHandle(Runtime& runtime, EventEmitter& events)
        : m_runtime(&runtime)
        , m_events(&events)
    {
    }

    Runtime& runtime() const { return *m_runtime; }
    EventEmitter& events() const { return *m_events; }

    // Thread-safe, like the emitter. A failed delivery is not reported.
    void emit(std::string name, std::string payload_json) const;
    // "session:debug" with `text` as a JSON string.
    void debug(std::string_view text) const;

private:
    Runtime* m_runtime;
    EventEmitter* m_events;
};

}
