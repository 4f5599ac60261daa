#pragma once

// The marker protocol tracker: reads the agent's text blocks as a run
// flushes them, recognises the section markers and waiting points the
// protocol prompt asks for, and emits one event per finished section
// ("orvalt:analysis", "orvalt:questions", "orvalt:plan",
// "orvalt:step_complete", "orvalt:report", "orvalt:tests", "orvalt:closing")
// and one "orvalt:phase" per waiting point.
//
// Use: one fresh parser per run and per continuation, owned by that run's
// task (no lock). Call parse_assistant_text() for every flushed atom in
// order, before the batch that holds it is emitted, and finish_turn() once
// at the end of the agent's output. Events go out synchronously through the
// run's emitter passed to each call, so each names the run's session;
// atoms are never changed or held back.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/records/atom.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/protocol/marker_lines.hpp"
#include "orvalt/runtime/emitter.hpp"

namespace orvalt::protocol {

class MarkerParser {
public:
    // Reads the atom's content when it is an AgentNote; other atoms change
    // nothing. A section left open at the end stays open for the next text.
    void parse_assistant_text(runtime::RunEvents const&, Atom const&);

    // Emits the open section and closes it; remembered payloads are kept, so
    // a repeat is still suppressed after the turn.
    void finish_turn(runtime::RunEvents const&);

    // Emits the open section's event when it has a payload; changes neither
    // the open section nor its lines.
    void flush_section(runtime::RunEvents const&);

    // Emits `payload` (written compactly) under `event` unless it equals the
    // last payload emitted under that name in this parser's life.
    void emit_if_changed(runtime::RunEvents const&, std::string const& event, json::Value const& payload);

private:
    void handle_line(runtime::RunEvents const&, std::string const& line);
    void open_section(runtime::RunEvents const&, SectionKind, std::string_view rest, std::uint32_t step_number = 0);
    void close_section();

    SectionKind m_section { SectionKind::None };
    std::uint32_t m_step_number { 0 };
    std::vector<std::string> m_section_lines;
    std::map<std::string, std::string, std::less<>> m_last_payloads;
};

}
