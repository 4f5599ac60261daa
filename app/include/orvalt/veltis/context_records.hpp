#pragma once

// The records of the context query: what the client asks before a new
// session, and the project memory the service answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalt::veltis {

struct ContextQueryRequest {
    std::string project_slug;
    std::string session_id;  // the new session's 36-character lower-case id
    std::string intent_text; // the prompt as the user wrote it

    // Compact JSON, keys projectSlug, sessionId, intentText.
    std::string to_json() const;
};

struct DecisionDto {
    std::string summary;
    std::optional<std::string> rationale;
    std::optional<std::string> tags; // one text, not a list
    std::uint8_t weight { 0 };

    bool operator==(DecisionDto const&) const = default;
};

struct PatternDto {
    std::string pattern_type;
    std::string description;
    std::optional<std::string> resolution;

    bool operator==(PatternDto const&) const = default;
};

struct OpenQuestionDto {
    std::string description;

    bool operator==(OpenQuestionDto const&) const = default;
};

struct ContextQueryResponse {
    std::vector<DecisionDto> decisions;
    std::vector<PatternDto> patterns;
    std::vector<std::string> hot_files;
    std::vector<OpenQuestionDto> open_questions;

    bool is_empty() const;

    // Strict: one JSON value with only white space after it, all four lists
    // present and not null, no key twice in any object, every value of its
    // type. Throws Error with the reason.
    static ContextQueryResponse from_json_text(std::string_view);

    bool operator==(ContextQueryResponse const&) const = default;
};

}
