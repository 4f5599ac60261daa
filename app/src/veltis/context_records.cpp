/*
 * Writes the context query as JSON and reads the service's answer back into typed records. The
 * answer is parsed once, then each of its four lists goes through one generic loop with a reader
 * for its element type. The readers throw on the first thing that does not fit, so a caller gets a
 * complete response or an exception, not a partial one.
 */
#include "orvalt/veltis/context_records.hpp"

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_text.hpp"
#include "record_reader.hpp"

namespace orvalt::veltis {

using namespace detail;

std::string ContextQueryRequest::to_json() const
{
    // The literals hold just keys and punctuation; append_string has to supply the quotes and
    // escapes of each value.
    std::string out = "{\"projectSlug\":";
    json::append_string(out, project_slug);
    out += ",\"sessionId\":";
    json::append_string(out, session_id);
    out += ",\"intentText\":";
    json::append_string(out, intent_text);
    out += '}';
    return out;
}

bool ContextQueryResponse::is_empty() const
{
    return decisions.empty() && patterns.empty() && hot_files.empty() && open_questions.empty();
}

static DecisionDto read_decision(json::Value const& value)
{
    expect_object(value, "a decision");
    DecisionDto decision;
    decision.summary = required_text(value, "summary");
    decision.rationale = optional_text(value, "rationale");
    decision.tags = optional_text(value, "tags");
    // The limit of 255 is checked before the cast, so 256 throws instead of wrapping round to 0.
    decision.weight = static_cast<std::uint8_t>(required_unsigned(value, "weight", 255));
    return decision;
}

static PatternDto read_pattern(json::Value const& value)
{
    expect_object(value, "a pattern");
    PatternDto pattern;
    pattern.pattern_type = required_text(value, "patternType");
    pattern.description = required_text(value, "description");
    pattern.resolution = optional_text(value, "resolution");
    return pattern;
}

static OpenQuestionDto read_open_question(json::Value const& value)
{
    expect_object(value, "an open question");
    return OpenQuestionDto { required_text(value, "description") };
}

template<typename Reader>
static auto read_list(json::Value const& object, std::string_view key, Reader reader)
{
    // The element type is whatever `reader` returns; the call inside decltype is not evaluated.
    // One bad element throws and gives up the whole list.
    std::vector<decltype(reader(object))> items;
    for (auto const& element : required_array(object, key))
        items.push_back(reader(element));
    return items;
}

ContextQueryResponse ContextQueryResponse::from_json_text(std::string_view text)
{
    // The reader's own duplicate check: nlohmann's parser alone keeps the
    // last of two equal keys without a word.
    auto parsed = json::read(text, { .reject_duplicate_keys = true });
    if (!parsed)
        throw Error("context answer is not JSON: " + parsed.error);
    auto const& root = *parsed.value;
    expect_object(root, "the context answer");

    ContextQueryResponse response;
    // All four keys must be present and hold arrays; a service with nothing to say sends them
    // empty.
    response.decisions = read_list(root, "decisions", read_decision);
    response.patterns = read_list(root, "patterns", read_pattern);
    response.hot_files = read_list(root, "hotFiles", [](json::Value const& v) { return text_value(v, "a hot file"); });
    response.open_questions = read_list(root, "openQuestions", read_open_question);
    return response;
}

}
