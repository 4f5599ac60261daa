/*
 * Reads the agent's text for the markers of the protocol, as pure functions over strings that keep
 * no state between calls. MarkerParser first moves mid-line markers onto lines of their own, then
 * splits the text, then normalizes each line before asking what it is. The predicates and phase_of
 * expect that normalized form, since they compare from the first character. Section bodies take
 * another path: the list and plan helpers get the text as written. Nothing here reports an error;
 * what cannot be read comes back as an empty value, nullopt or 0.
 */
#include "orvalt/protocol/marker_lines.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "orvalt/core/unicode.hpp"

namespace orvalt::protocol {

namespace {

struct SectionInfo {
    SectionKind kind;
    std::string_view marker;
    std::string_view event;
};

// A section's marker stands here and again in MARKER_TABLE. Missing there, it would still be
// recognized at the start of a line but no longer after other text on it.
constexpr std::array<SectionInfo, 7> SECTIONS { {
    { SectionKind::Analysis, "ANALYSIS:", "orvalt:analysis" },
    { SectionKind::Questions, "QUESTIONS:", "orvalt:questions" },
    { SectionKind::Plan, "PLAN:", "orvalt:plan" },
    { SectionKind::StepComplete, "STEP_COMPLETE:", "orvalt:step_complete" },
    { SectionKind::Report, "REPORT:", "orvalt:report" },
    { SectionKind::Tests, "TESTS:", "orvalt:tests" },
    { SectionKind::Closing, "CLOSING:", "orvalt:closing" },
} };

struct PhaseInfo {
    std::string_view line;
    std::string_view payload;
};

constexpr std::array<PhaseInfo, 4> PHASES { {
    { "AWAITING_ANSWERS", "awaiting_answers" },
    { "AWAITING_APPROVAL", "awaiting_approval" },
    { "AWAITING_CONFIRMATION", "awaiting_confirmation" },
    { "AWAITING_CLOSE", "awaiting_close" },
} };

// The order in which mid-line markers are moved. It matters only in that
// each marker sees the text as the earlier ones left it.
constexpr std::array<std::string_view, 11> MARKER_TABLE { {
    "ANALYSIS:",
    "QUESTIONS:",
    "PLAN:",
    "STEP_COMPLETE:",
    "REPORT:",
    "TESTS:",
    "CLOSING:",
    "AWAITING_ANSWERS",
    "AWAITING_APPROVAL",
    "AWAITING_CONFIRMATION",
    "AWAITING_CLOSE",
} };

// Null for a kind without a row, such as SectionKind::None; marker_of and event_of turn that into
// an empty view.
SectionInfo const* find_section(SectionKind kind)
{
    auto it = std::find_if(SECTIONS.begin(), SECTIONS.end(), [kind](auto const& info) { return info.kind == kind; });
    return it == SECTIONS.end() ? nullptr : &*it;
}

// The blank after the marker is required, so "PLAN: 1. read" opens a section while "PLAN:x" stays
// ordinary text.
bool opens_with_marker(std::string_view normalized, std::string_view marker)
{
    return normalized == marker
        || (normalized.size() > marker.size() && normalized.starts_with(marker) && normalized[marker.size()] == ' ');
}

void add_trimmed_if_not_empty(std::vector<std::string>& steps, std::string_view step)
{
    auto trimmed = unicode::trim(step);
    if (!trimmed.empty())
        steps.emplace_back(trimmed);
}

}

std::string_view marker_of(SectionKind kind)
{
    auto const* info = find_section(kind);
    return info ? info->marker : std::string_view {};
}

std::string_view event_of(SectionKind kind)
{
    auto const* info = find_section(kind);
    return info ? info->event : std::string_view {};
}

// Overwrites the blank before a marker with a line feed: "Done. PLAN: 1. read" becomes
// "Done.\nPLAN: 1. read". A marker already at the start of a line has no blank before it and stays
// put.
std::string move_mid_line_markers(std::string_view text)
{
    std::string result(text);
    for (auto marker : MARKER_TABLE) {
        std::string pattern = " ";
        pattern += marker;
        // The replacement has the pattern's length, so the search can go on
        // right behind it, as a left-to-right replace-all does.
        for (auto pos = result.find(pattern); pos != std::string::npos; pos = result.find(pattern, pos + pattern.size()))
            result[pos] = '\n';
    }
    return result;
}

// A final line feed adds no empty line, and empty text gives no lines, but blank lines in between
// are kept. A carriage return goes only when a line feed follows it.
std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Peels off markdown from the outside in: "## **PLAN:**" loses its hashes, then the blank, then
// both pairs of asterisks, and leaves "PLAN:". The result is a view into `line`, so it must not
// outlive the caller's string.
std::string_view normalize_line(std::string_view line)
{
    while (line.starts_with('#'))
        line.remove_prefix(1);
    line = unicode::trim(line);
    while (line.starts_with("**"))
        line.remove_prefix(2);
    while (line.ends_with("**"))
        line.remove_suffix(2);
    line = unicode::trim(line);
    while (line.starts_with('*'))
        line.remove_prefix(1);
    return unicode::trim(line);
}

std::optional<std::string_view> phase_of(std::string_view normalized)
{
    for (auto const& phase : PHASES) {
        // AWAITING_CONFIRMATION is the one waiting point that may carry text
        // after it on the same line; the others must stand alone.
        bool matches = phase.line == "AWAITING_CONFIRMATION" ? normalized.starts_with(phase.line) : normalized == phase.line;
        if (matches)
            return phase.payload;
    }
    return std::nullopt;
}

bool is_marker_line(std::string_view normalized)
{
    for (auto const& section : SECTIONS) {
        // A bare "STEP_COMPLETE:" is no marker line, unlike the other sections: it needs a blank
        // and a number part after it. MarkerParser::handle_line tests the same prefix, and the two
        // must agree, or a section would be closed early for a line that opens none.
        if (section.kind == SectionKind::StepComplete)
            continue;
        if (opens_with_marker(normalized, section.marker))
            return true;
    }
    return normalized.starts_with("STEP_COMPLETE: ") || phase_of(normalized).has_value();
}

// Cuts a plan written on one line into its steps: "1. read 2. write 3. test" gives "1. read", "2.
// write" and "3. test". Only the next expected number cuts, so "1. read 3. test" stays one step.
std::vector<std::string> split_plan_rest(std::string_view rest)
{
    std::vector<std::string> steps;
    std::string current;
    for (unsigned number = 2;; ++number) {
        auto pattern = " " + std::to_string(number) + ". ";
        auto pos = rest.find(pattern);
        if (pos == std::string_view::npos)
            break;
        current += rest.substr(0, pos);
        add_trimmed_if_not_empty(steps, current);
        // The search consumed the number along with the blank before it, so the number is put back
        // at the head of the step it belongs to.
        current = std::to_string(number) + ". ";
        rest.remove_prefix(pos + pattern.size());
    }
    current += rest;
    add_trimmed_if_not_empty(steps, current);
    return steps;
}

std::vector<std::string> extract_list_items(std::vector<std::string> const& lines)
{
    std::vector<std::string> items;
    for (std::string_view line : lines) {
        while (line.starts_with("- "))
            line.remove_prefix(2);
        line = unicode::trim(line);
        // Drops rules such as "---" and bullets with nothing after them.
        bool only_dashes = std::all_of(line.begin(), line.end(), [](char c) { return c == '-'; });
        if (!line.empty() && !only_dashes)
            items.emplace_back(line);
    }
    return items;
}

// Answers 0 for whatever is not a plain decimal number that fits 32 bits: "3" and "+3" give 3,
// while "3:", "++3" and 4294967296 give 0. A step really numbered 0 looks the same to the caller.
std::uint32_t read_step_number(std::string_view number_part)
{
    if (number_part.starts_with('+'))
        number_part.remove_prefix(1);
    if (number_part.empty() || !std::all_of(number_part.begin(), number_part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(number_part.data(), number_part.data() + number_part.size(), number);
    if (error != std::errc {} || end != number_part.data() + number_part.size())
        return 0;
    return number;
}

}
