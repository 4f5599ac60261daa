#pragma once

// The line-level rules of the marker protocol: how the agent's text is cut
// into lines, which lines are markers, and how a plan or a list is read out
// of the lines of a section. The stateful tracker (marker_parser.hpp) is
// built from these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalt::protocol {

// clang-format off
enum class SectionKind { None, Analysis, Questions, Plan, StepComplete, Report, Tests, Closing };
// clang-format on

// The marker that opens a section ("ANALYSIS:", ...) and the event its
// payload goes out under ("orvalt:analysis", ...); empty for None.
std::string_view marker_of(SectionKind);
std::string_view event_of(SectionKind);

// Puts every marker that follows a single blank on a line of its own; the
// blank disappears. Applies to prose too ("see the PLAN: below" is split).
std::string move_mid_line_markers(std::string_view text);

// Splits at "\n", dropping one "\r" right before it; a final "\n" does not
// start an empty last line, and an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

// The text a line is matched against the markers as: hashes, bold marks and
// list stars around it removed, white space trimmed. A view into `line`.
std::string_view normalize_line(std::string_view line);

// Whether a normalised line opens a section or is a waiting point.
bool is_marker_line(std::string_view normalized);

// The "orvalt:phase" payload text of a phase line ("awaiting_answers", ...),
// or nullopt when the normalised line is no phase line.
std::optional<std::string_view> phase_of(std::string_view normalized);

// The steps of the text that follows "PLAN: " on the marker line, cut at
// " 2. ", then " 3. " and so on, each trimmed, empty ones left out.
std::vector<std::string> split_plan_rest(std::string_view rest);

// The items of a questions or tests section: leading "- " removed as often as
// it stands at the very start, trimmed; empty and dash-only items left out.
std::vector<std::string> extract_list_items(std::vector<std::string> const& lines);

// The number part of "STEP_COMPLETE: <n>": an optional "+" and decimal
// digits within 32 bits; anything else is 0.
std::uint32_t read_step_number(std::string_view number_part);

}
