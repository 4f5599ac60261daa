#pragma once

// The fixed English texts that steer the agent into the marker protocol, and
// the rules that compose them into its command line. Every text is UTF-8,
// its lines joined by a single LF, with no line break before the first line
// or after the last; only the reminder wrapper ends in two line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace orvalt::protocol {

// The protocol prompt (53 lines).
std::string_view protocol_prompt();
// The step-by-step text (7 lines), appended when the user asks for it.
std::string_view step_by_step_text();
// The reminder wrapper that precedes a new session's prompt (lines 1 to 8,
// each ending in LF, then one more LF).
std::string_view reminder_wrapper();

// clang-format off
enum class StepByStep { No, Yes };
// clang-format on

// The text after "--append-system-prompt" on every run_orvalt: the protocol
// prompt, joined by one LF to the step-by-step text when asked for.
std::string protocol_system_prompt(StepByStep);

// "Always respond in: {}." with the profile's language as stored (blanks
// around it kept), or "English" when it is absent, empty or only white space.
std::string language_line(std::optional<std::string_view> language);

// A new session's prompt inside the reminder wrapper; the prompt is taken as
// typed (not trimmed, not escaped, even when it holds "</orvalt>").
std::string wrap_new_session_prompt(std::string_view prompt);

}
