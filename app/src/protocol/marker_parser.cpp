#include "orvalt/protocol/marker_parser.hpp"

#include <array>

#include "orvalt/core/unicode.hpp"

namespace orvalt::protocol {

namespace {

constexpr std::string_view STEP_COMPLETE_PREFIX = "STEP_COMPLETE: ";

// The sections whose marker line is the marker alone or the marker, one
// blank and a rest. STEP_COMPLETE: is read apart because it carries a number.
constexpr std::array<SectionKind, 6> PLAIN_SECTIONS {
    SectionKind::Analysis,
    SectionKind::Questions,
    SectionKind::Plan,
    SectionKind::Report,
    SectionKind::Tests,
    SectionKind::Closing,
};

std::string joined_and_trimmed(std::vector<std::string> const& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return std::string(unicode::trim(text));
}

json::Value text_list(std::vector<std::string> const& texts)
{
    auto list = json::Value::array();
    for (auto const& text : texts)
        list.push_back(text);
    return list;
}

}

void MarkerParser::parse_assistant_text(runtime::RunEvents const& events, Atom const& atom)
{
    if (atom.atom_type != AtomType::AgentNote)
        return;
    auto lines = split_lines(move_mid_line_markers(atom.content));

    // A text that opens with a marker line starts a new section, so the one
    // left open by earlier texts is complete. It is emitted here rather than
    // dropped: between two texts there is usually a tool call, and dropping
    // would lose e.g. the card of "STEP_COMPLETE: 1" whenever the next text
    // begins with "STEP_COMPLETE: 2".
    for (auto const& line : lines) {
        auto normalized = normalize_line(line);
        if (normalized.empty())
            continue;
        if (is_marker_line(normalized)) {
            flush_section(events);
            close_section();
        }
        break;
    }

    for (auto const& line : lines)
        handle_line(events, line);
}

void MarkerParser::handle_line(runtime::RunEvents const& events, std::string const& line)
{
    auto normalized = normalize_line(line);

    for (auto kind : PLAIN_SECTIONS) {
        auto marker = marker_of(kind);
        if (normalized == marker) {
            open_section(events, kind, {});
            return;
        }
        if (normalized.size() > marker.size() && normalized.starts_with(marker) && normalized[marker.size()] == ' ') {
            open_section(events, kind, normalized.substr(marker.size() + 1));
            return;
        }
    }

    if (normalized.starts_with(STEP_COMPLETE_PREFIX)) {
        auto after = normalized.substr(STEP_COMPLETE_PREFIX.size());
        auto blank = after.find(' ');
        auto number_part = after.substr(0, blank);
        auto tail = blank == std::string_view::npos ? std::string_view {} : after.substr(blank + 1);
        open_section(events, SectionKind::StepComplete, tail, read_step_number(number_part));
        return;
    }

    if (auto phase = phase_of(normalized)) {
        flush_section(events);
        close_section();
        emit_if_changed(events, "orvalt:phase", json::Value(std::string(*phase)));
        return;
    }

    // Ordinary lines are kept as written, blank ones too. While no section
    // is open nothing would ever read them (the next section starts with no
    // lines), and keeping them would let marker-free output grow the parser
    // without bound.
    if (m_section == SectionKind::None)
        return;
    m_section_lines.push_back(line);
}

void MarkerParser::open_section(runtime::RunEvents const& events, SectionKind kind, std::string_view rest, std::uint32_t step_number)
{
    flush_section(events);
    m_section = kind;
    m_step_number = step_number;
    m_section_lines.clear();
    if (rest.empty())
        return;
    if (kind == SectionKind::Plan) {
        for (auto& step : split_plan_rest(rest))
            m_section_lines.push_back(std::move(step));
    } else {
        m_section_lines.emplace_back(rest);
    }
}

void MarkerParser::close_section()
{
    m_section = SectionKind::None;
    m_step_number = 0;
    m_section_lines.clear();
}

void MarkerParser::flush_section(runtime::RunEvents const& events)
{
    if (m_section == SectionKind::None)
        return;

    auto payload = json::Value::object();
    switch (m_section) {
    case SectionKind::Questions:
    case SectionKind::Tests: {
        auto items = extract_list_items(m_section_lines);
        if (items.empty())
            return;
        payload["items"] = text_list(items);
        break;
    }
    case SectionKind::Plan: {
        // Steps keep their own indentation and formatting; only blank lines go.
        std::vector<std::string> steps;
        for (auto const& line : m_section_lines) {
            if (!unicode::is_blank(line))
                steps.push_back(line);
        }
        if (steps.empty())
            return;
        payload["steps"] = text_list(steps);
        break;
    }
    case SectionKind::StepComplete: {
        auto text = joined_and_trimmed(m_section_lines);
        if (text.empty())
            return;
        payload["result"] = text;
        payload["step"] = m_step_number;
        break;
    }
    case SectionKind::Analysis:
    case SectionKind::Report:
    case SectionKind::Closing: {
        auto text = joined_and_trimmed(m_section_lines);
        if (text.empty())
            return;
        payload["text"] = text;
        break;
    }
    case SectionKind::None:
        return;
    }
    emit_if_changed(events, std::string(event_of(m_section)), payload);
}

void MarkerParser::finish_turn(runtime::RunEvents const& events)
{
    flush_section(events);
    close_section();
}

void MarkerParser::emit_if_changed(runtime::RunEvents const& events, std::string const& event, json::Value const& payload)
{
    auto text = json::write_compact(payload);
    auto it = m_last_payloads.find(event);
    if (it != m_last_payloads.end() && it->second == text)
        return;
    // Remembered before the delivery, so a payload whose delivery failed is
    // not offered again either.
    m_last_payloads.insert_or_assign(event, text);
    events.emit(event, std::move(text));
}

}
