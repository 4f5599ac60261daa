/*
 * Runs agent texts through the marker parser and compares the events that come out, by name, JSON
 * payload and order. Each input becomes an atom; the parser gathers the lines of notes into an
 * open section and sends it when a later marker or the end of the turn closes it. Events travel
 * through RunEvents, which adds the session, to a recording emitter that the tests read back. The
 * parser keeps its open section and the payloads already sent between calls, so the order of texts
 * matters, and finish_turn has to follow the last text of a turn.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvalt/protocol/marker_parser.hpp"
#include "testkit/recording_emitter.hpp"

namespace orvalt::protocol {
namespace {

using testkit::RecordingEmitter;
// An event's name and payload: the session each names is checked apart.
using Event = std::pair<std::string, std::string>;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::IsEmpty;

// One text with the type of atom it arrives as. The content is a view, so it must refer to text
// that outlives the case, as the string literals here do.
struct Input {
    AtomType type;
    std::string_view content;
};

// Sets just the type and the text; the other fields keep what default construction gives them.
Atom make_atom(Input const& input)
{
    Atom atom;
    atom.atom_type = input.type;
    atom.content = std::string(input.content);
    return atom;
}

// Builds the kind of atom whose text is searched for markers. Cases that need a tool use or an
// error spell out the type instead.
Input note(std::string_view content) { return { AtomType::AgentNote, content }; }

constexpr char const* RUN_SESSION = "0b7e4c0e-9f1d-4a43-8c55-1d2c3b4a5e6f";

// Feeds the texts to one fresh parser as a run would, closes the turn and
// answers every event in the order it was emitted.
std::vector<Event> run_turn(std::vector<Input> const& inputs)
{
    RecordingEmitter emitter;
    runtime::RunEvents events(emitter, RUN_SESSION);
    MarkerParser parser;
    for (auto const& input : inputs)
        parser.parse_assistant_text(events, make_atom(input));
    // Closes the section that is still open after the last text. Without this call a case that
    // ends in ordinary lines would miss its last event.
    parser.finish_turn(events);
    // Every marker event names the run's session, whatever path sent it.
    EXPECT_THAT(emitter.session_ids(), Each(Eq(std::optional<std::string>(RUN_SESSION))));
    return emitter.names_and_payloads();
}

// One turn: the texts that go to the same parser in order, and the complete list of events
// expected, so an extra event fails a case just as a missing one does.
struct Case {
    std::string_view name;
    std::vector<Input> inputs;
    std::vector<Event> events;
};

// A section reaches from its marker to the next and is sent once, and only if something is left
// after its content is cleaned. A waiting point closes the section before it and is sent at once
// as a phase, which is why the phase comes after the questions in the first case.
TEST(MarkerParser, EmitsOneEventPerFinishedSection)
{
    // How content is cleaned depends on the section. Free text is trimmed at its two ends but not
    // line by line, so "  x  \r\n\r\ny\r\n" becomes "x  \n\ny". Plan steps on lines of their own
    // keep their indent and trailing tab, while steps on the marker's line are split at their
    // numbers. For STEP_COMPLETE the first word is taken as the number and leaves the result even
    // when unreadable: "4: did y" gives step 0 and "did y".
    Case const cases[] = {
        { "analysis, questions, then a waiting point",
            { note("ANALYSIS:\nThe request.\nQUESTIONS:\n- Which DB?\n- Which port?\nAWAITING_ANSWERS") },
            { { "orvalt:analysis", R"({"text":"The request."})" },
                { "orvalt:questions", R"({"items":["Which DB?","Which port?"]})" },
                { "orvalt:phase", R"("awaiting_answers")" } } },
        { "a plan on one line after a sentence",
            { note("I will do it. PLAN: 1. read 2. write 3. test") },
            { { "orvalt:plan", R"({"steps":["1. read","2. write","3. test"]})" } } },
        { "mid-line markers split prose too",
            { note("see the PLAN: below") },
            { { "orvalt:plan", R"({"steps":["below"]})" } } },
        { "markdown around marker lines",
            { note("## **ANALYSIS:**\nfirst\n**REPORT:**\ndone\n#CLOSING: bye *") },
            { { "orvalt:analysis", R"({"text":"first"})" }, { "orvalt:report", R"({"text":"done"})" },
                { "orvalt:closing", R"({"text":"bye *"})" } } },
        // The blank before the marker is where the line is cut, so the
        // heading marks stay behind as an ordinary line of the section before.
        { "heading marks before a marker are cut off",
            { note("REPORT:\ndone\n## CLOSING: bye") },
            { { "orvalt:report", R"({"text":"done\n##"})" }, { "orvalt:closing", R"({"text":"bye"})" } } },
        { "a bold marker with text after it is ordinary text",
            { note("ANALYSIS:\na\n**REPORT:** b") },
            { { "orvalt:analysis", R"({"text":"a\n**REPORT:** b"})" } } },
        { "carriage returns before line feeds are dropped",
            { note("ANALYSIS:\r\n  x  \r\n\r\ny\r\n") },
            { { "orvalt:analysis", R"({"text":"x  \n\ny"})" } } },
        { "text before the first marker is never emitted",
            { note("Hello there.\nANALYSIS: a") },
            { { "orvalt:analysis", R"({"text":"a"})" } } },
        { "the rest after two blanks keeps one",
            { note("QUESTIONS:  - kept dash\n- plain") },
            { { "orvalt:questions", R"({"items":["- kept dash","plain"]})" } } },
        { "list items",
            { note("TESTS:\n---\n- - word\n1. numbered\n  - indented\n-\n") },
            { { "orvalt:tests", R"({"items":["word","1. numbered","- indented"]})" } } },
        { "plan steps keep their formatting, blank lines go",
            { note("PLAN:\n  1. **read** it\n\n   \n  2. write\t") },
            { { "orvalt:plan", R"({"steps":["  1. **read** it","  2. write\t"]})" } } },
        { "a step with its number",
            { note("STEP_COMPLETE: 3 did x\nand y") },
            { { "orvalt:step_complete", R"({"result":"did x\nand y","step":3})" } } },
        { "a step number in letters or with a colon is 0",
            { note("STEP_COMPLETE: three did x\nSTEP_COMPLETE: 4: did y") },
            { { "orvalt:step_complete", R"({"result":"did x","step":0})" },
                { "orvalt:step_complete", R"({"result":"did y","step":0})" } } },
        { "a step without text emits nothing",
            { note("STEP_COMPLETE: 2\nAWAITING_CONFIRMATION") },
            { { "orvalt:phase", R"("awaiting_confirmation")" } } },
        { "STEP_COMPLETE: alone is an ordinary line",
            { note("REPORT:\nr\nSTEP_COMPLETE:") },
            { { "orvalt:report", R"({"text":"r\nSTEP_COMPLETE:"})" } } },
        { "a confirmation point may carry text, the others may not",
            { note("REPORT: r\nAWAITING_ANSWERS please\nAWAITING_CONFIRMATION now\nAWAITING_APPROVAL\nAWAITING_CLOSE") },
            { { "orvalt:report", R"({"text":"r\nAWAITING_ANSWERS please"})" },
                { "orvalt:phase", R"("awaiting_confirmation")" }, { "orvalt:phase", R"("awaiting_approval")" },
                { "orvalt:phase", R"("awaiting_close")" } } },
        { "a marker directly followed by another emits nothing for the empty one",
            { note("ANALYSIS:\nQUESTIONS:\n- q\nPLAN:\n\nTESTS:\n---") },
            { { "orvalt:questions", R"({"items":["q"]})" } } },
        { "a section continues into the next text when that opens with ordinary lines",
            { note("ANALYSIS:\nfirst"), note("\nsecond\nCLOSING: c") },
            { { "orvalt:analysis", R"({"text":"first\n\nsecond"})" }, { "orvalt:closing", R"({"text":"c"})" } } },
        { "atoms other than agent notes change nothing",
            { note("REPORT:\npart one"), { AtomType::ToolUse, "CLOSING: no" }, { AtomType::Error, "ANALYSIS: no" },
                note("part two") },
            { { "orvalt:report", R"({"text":"part one\npart two"})" } } },
        { "the open section is emitted at the end of the turn",
            { note("CLOSING:\nThanks.") },
            { { "orvalt:closing", R"({"text":"Thanks."})" } } },
        { "texts are escaped as JSON",
            { note("ANALYSIS: a \"quoted\" \\ path\ttab") },
            { { "orvalt:analysis", R"({"text":"a \"quoted\" \\ path\ttab"})" } } },
    };
    // Each case goes through run_turn and so gets a fresh parser; with a shared one, a payload
    // equal to the last of an earlier case would be held back.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(run_turn(c.inputs), ElementsAreArray(c.events));
    }
}

// A section left open by one text is held, since the next note may continue it. The first line
// there that doesn't normalise to nothing decides: a marker closes the section as it stood, an
// ordinary line joins it together with the blank lines before it.
TEST(MarkerParser, EmitsTheOpenSectionWhenTheNextTextOpensWithAMarker)
{
    // The tool call in the first case neither closes nor extends step 1, which is sent when the
    // second note opens with its marker. In the second case the analysis stays "the ask", whereas
    // a blank line followed by ordinary text would have become part of it.
    Case const cases[] = {
        { "steps separated by a tool call",
            { note("STEP_COMPLETE: 1 created the file"),
                { AtomType::ToolUse, "{\n  \"path\": \"a.rs\"\n}" },
                note("STEP_COMPLETE: 2 ran the tests") },
            { { "orvalt:step_complete", R"({"result":"created the file","step":1})" },
                { "orvalt:step_complete", R"({"result":"ran the tests","step":2})" } } },
        // Lines that normalise to nothing before the marker do not join the
        // section that is emitted.
        { "blank and decoration lines before the marker",
            { note("ANALYSIS:\nthe ask"), note("\n**\n##\nPLAN: 1. a 2. b") },
            { { "orvalt:analysis", R"({"text":"the ask"})" }, { "orvalt:plan", R"({"steps":["1. a","2. b"]})" } } },
        { "a waiting point at the start of the next text",
            { note("PLAN:\n1. a"), note("AWAITING_CONFIRMATION") },
            { { "orvalt:plan", R"({"steps":["1. a"]})" }, { "orvalt:phase", R"("awaiting_confirmation")" } } },
        { "ordinary lines collected with no section open stay unsent",
            { note("just talking"), note("REPORT: r") },
            { { "orvalt:report", R"({"text":"r"})" } } },
    };
    // Ordinary lines gathered before any marker have no section to belong to, so the last case
    // expects the report alone.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(run_turn(c.inputs), ElementsAreArray(c.events));
    }
}

// The parser remembers the last payload sent under each event name and drops an event that equals
// it. Finishing a turn closes the section but leaves that memory in place.
TEST(MarkerParser, SuppressesARepeatedPayloadForTheWholeRun)
{
    RecordingEmitter emitter;
    runtime::RunEvents events(emitter, RUN_SESSION);
    MarkerParser parser;
    auto feed = [&](std::string_view text) { parser.parse_assistant_text(events, make_atom(note(text))); };

    // Four markers, two events: the second analysis and the second waiting point each equal the
    // last payload under their name.
    feed("ANALYSIS: same\nANALYSIS: same\nAWAITING_ANSWERS\nAWAITING_ANSWERS");
    parser.finish_turn(events);
    // A later turn of the same run repeats nothing that was already sent.
    feed("ANALYSIS: same\nAWAITING_ANSWERS");
    parser.finish_turn(events);
    // A payload that differs from the last one under its name goes out, and
    // the earlier one is no longer the last.
    feed("ANALYSIS: other\nANALYSIS: same\nREPORT: same");
    // Sends the report, which is still open here. Its payload is the same as that of the analysis
    // just before it, but it goes out because payloads are compared under their own event name.
    parser.finish_turn(events);

    // Nine markers were fed in all: the first turn gives two events, the second none and the third
    // three.
    EXPECT_THAT(emitter.names_and_payloads(),
        ElementsAre(Event { "orvalt:analysis", R"({"text":"same"})" }, Event { "orvalt:phase", R"("awaiting_answers")" },
            Event { "orvalt:analysis", R"({"text":"other"})" }, Event { "orvalt:analysis", R"({"text":"same"})" },
            Event { "orvalt:report", R"({"text":"same"})" }));

    // A fresh parser, as a continuation gets, sends the same payload again.
    RecordingEmitter next_emitter;
    // The session id is the same as before, so the repeated payload goes out because the memory
    // starts empty with the new parser, not because the session changed.
    runtime::RunEvents next_events(next_emitter, RUN_SESSION);
    MarkerParser next_parser;
    next_parser.parse_assistant_text(next_events, make_atom(note("ANALYSIS: same")));
    next_parser.finish_turn(next_events);
    EXPECT_THAT(next_emitter.names_and_payloads(), ElementsAre(Event { "orvalt:analysis", R"({"text":"same"})" }));
}

// Three ways to end with nothing to send: no text at all, prose that never reaches a marker, and a
// section whose content is blank once trimmed.
TEST(MarkerParser, FinishingATurnWithNothingOpenEmitsNothing)
{
    EXPECT_THAT(run_turn({}), IsEmpty());
    EXPECT_THAT(run_turn({ note("plain prose with no marker at all, long enough to be a note") }), IsEmpty());
    EXPECT_THAT(run_turn({ note("ANALYSIS:\n   \n") }), IsEmpty());
}

}
}
