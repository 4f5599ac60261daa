/*
 * Holds the wording that tells the agent how to mark up its answers, and assembles it into the
 * system prompt, the language line and the wrapped first prompt. The fixed texts are compile-time
 * constants; the functions that combine them build a new string on each call and share no state.
 * The marker words in these texts are the ones marker_lines.cpp looks for, so a marker renamed on
 * one side only would no longer be recognized in the agent's output.
 */
#include "orvalt/protocol/protocol_texts.hpp"

#include "orvalt/core/unicode.hpp"

namespace orvalt::protocol {

namespace {

// The texts are raw literals so that they read exactly as the agent sees
// them. Each one closes right after its last character: an added line break,
// or an editor turning "—" or "→" into ASCII, changes what the agent is
// told. The tests pin their bytes.

constexpr std::string_view PROTOCOL_PROMPT = R"TEXT(You are operating within the Orvalt protocol. You MUST structure every response using the exact markers below — no exceptions, no deviations.

== FLOW ==

1. Always start with:
   ANALYSIS:
   <concise analysis of the request — what is being asked and any relevant constraints>

2. If the task is ambiguous or requires clarification before proceeding, emit:
   QUESTIONS:
   - <question 1>
   - <question 2>
   AWAITING_ANSWERS
   Then STOP and wait for the user's reply before continuing.

3. Once the task is clear, emit the execution plan:
   PLAN:
   1. <step 1>
   2. <step 2>
   ...
   AWAITING_CONFIRMATION
   Then STOP. Do not execute anything until the user confirms.

4. After confirmation, execute each step in order. After completing each step emit:
   STEP_COMPLETE: <N>
   <brief description of what was done>

5. After all steps are complete, emit:
   REPORT:
   <summary of completed work, files created/modified, key decisions>

6. Always emit a verification checklist:
   TESTS:
   - <verification step 1>
   - <verification step 2>
   - <verification step 3>

7. Finally, always close with:
   CLOSING:
   <one short sentence — confirm completion and invite follow-up questions>
   AWAITING_CLOSE

== RULES ==
- Use these markers exactly as written (uppercase, colon after section names).
- IMPORTANT: Always write the marker keywords in English (ANALYSIS:, QUESTIONS:, PLAN:, etc.) regardless of the language you use for content. Only the content inside each section may be in the user's language.
- Never skip AWAITING_CONFIRMATION — always pause after PLAN and wait for approval.
- Never skip TESTS — always include at least 2 verification items.
- Never skip CLOSING / AWAITING_CLOSE — always end every response with them.
- Do not add markdown headers (##) or bold (**) around the markers themselves.
- Keep section content concise and actionable.
- THIS IS NON-OPTIONAL: even for short, conversational, or evaluative prompts (opinions, quick answers, explanations), you MUST still use the markers. There is NO scenario where you may respond with plain prose or markdown headers instead.
- Minimum flow for non-task responses (no plan needed): ANALYSIS: → CLOSING: → AWAITING_CLOSE
- NEVER use ## headers, **bold labels**, or any markdown structure as a substitute for the markers above.)TEXT";

// The waiting line asked for after each step also ends that step's section in MarkerParser, so its
// result is emitted while the agent waits instead of when the next step begins.
constexpr std::string_view STEP_BY_STEP_TEXT = R"TEXT(== STEP-BY-STEP MODE (MANDATORY) ==
CRITICAL CONSTRAINT — you MUST obey this without exception:
After every STEP_COMPLETE: <N>, if there are more steps remaining, you MUST emit:
AWAITING_CONFIRMATION
Then STOP COMPLETELY. Do not write another word. Do not begin the next step.
You may only continue after receiving CONTINUE from the user.
Ignoring this constraint will cause the session to abort.)TEXT";

// Unlike the others, the wrapper ends in an empty line: the prompt follows
// after two line breaks.
constexpr std::string_view REMINDER_WRAPPER = R"TEXT(<orvalt>
MANDATORY: Follow the Orvalt protocol for your ENTIRE response.
- Start with ANALYSIS: (required, always)
- If unclear: QUESTIONS: / AWAITING_ANSWERS → stop
- If clear: PLAN: (numbered steps) / AWAITING_CONFIRMATION → stop, do NOT execute yet
- After confirmation: STEP_COMPLETE: N for each step, then REPORT:, TESTS:, CLOSING: / AWAITING_CLOSE
- Write ALL marker keywords in English (ANALYSIS:, PLAN:, etc.) even if you reply in another language
</orvalt>

)TEXT";

// The blank after the colon belongs to this constant; language_line adds none of its own.
constexpr std::string_view LANGUAGE_LINE_START = "Always respond in: ";
constexpr std::string_view LANGUAGE_LINE_END = ".";
constexpr std::string_view DEFAULT_LANGUAGE = "English";

}

// This and the next two answer views of literals, which live as long as the program, so callers
// may keep them without copying.
std::string_view protocol_prompt() { return PROTOCOL_PROMPT; }

std::string_view step_by_step_text() { return STEP_BY_STEP_TEXT; }

std::string_view reminder_wrapper() { return REMINDER_WRAPPER; }

// Without step-by-step mode this is the protocol prompt unchanged. The language is not part of it:
// language_line makes that sentence separately.
std::string protocol_system_prompt(StepByStep step_by_step)
{
    std::string text(PROTOCOL_PROMPT);
    if (step_by_step == StepByStep::Yes) {
        // The prompt ends right after its last character, so this break is what puts the heading
        // of the step-by-step text on a line of its own.
        text += '\n';
        text += STEP_BY_STEP_TEXT;
    }
    return text;
}

std::string language_line(std::optional<std::string_view> language)
{
    // No language and a blank one both fall back to English, giving "Always respond in: English."
    // Any other value goes in as it came, untrimmed. `shown` is only a view of the caller's text,
    // which is copied into the line before returning.
    auto shown = language && !unicode::is_blank(*language) ? *language : DEFAULT_LANGUAGE;
    std::string line(LANGUAGE_LINE_START);
    line += shown;
    line += LANGUAGE_LINE_END;
    return line;
}

// The prompt follows the wrapper unaltered, so "hi" ends up after the closing tag and one empty
// line. An empty prompt gives the wrapper alone.
std::string wrap_new_session_prompt(std::string_view prompt)
{
    std::string text(REMINDER_WRAPPER);
    text += prompt;
    return text;
}

}
