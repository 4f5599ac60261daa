#pragma once

// The application handle as the core sees it: the runtime that tasks run on
// and the emitter that events leave through. It is a small copyable value;
// both objects it points at are owned by the program (or the test) and live
// longer than every task started through it.

#include <string>

#include "orvalt/runtime/emitter.hpp"
#include "orvalt/runtime/runtime.hpp"

namespace orvalt::runtime {

class AppHandle {
public:
    AppHandle(Runtime& runtime, EventEmitter& events)
        : m_runtime(&runtime)
        , m_events(&events)
    {
    }

    Runtime& runtime() const { return *m_runtime; }
    EventEmitter& events() const { return *m_events; }

    // The emitter of a run of `session_id`: every event of a run goes
    // through one, so that none can leave without its session.
    RunEvents run_events(std::string session_id) const { return RunEvents(*m_events, std::move(session_id)); }

private:
    Runtime* m_runtime;
    EventEmitter* m_events;
};

}
