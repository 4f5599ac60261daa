#pragma once

// The records of an upload: a session as the service receives it, and one
// queued upload as it waits on disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/records/atom.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/time_text.hpp"

namespace orvalt::veltis {

struct AtomDto {
    std::string type; // "FILE_TOUCH", "DIFF", "ERROR", "PLAN_PROPOSAL", "USER_REPLY"
    std::string content;
    std::optional<std::string> file_path;
    Instant occurred_at;

    bool operator==(AtomDto const&) const = default;
};

// nullopt for the atoms the service is not sent: ToolUse, OrvaltEvent, and
// an AgentNote without "PLAN:" (case-sensitive) in its content.
std::optional<AtomDto> atom_to_dto(Atom const&);

struct SessionProcessRequest {
    std::string project_slug;
    std::string orvalt_session_id;
    Instant started_at;
    Instant closed_at;
    std::vector<AtomDto> atoms;

    // Compact JSON, keys projectSlug, orvaltSessionId, startedAt, closedAt,
    // atoms; each atom type, content, filePath (null when absent), occurredAt.
    std::string to_json() const;
    // Throws Error with the reason.
    static SessionProcessRequest from_json(json::Value const&);

    bool operator==(SessionProcessRequest const&) const = default;
};

struct PendingEntry {
    SessionProcessRequest body;
    std::uint32_t attempts { 0 };
    Instant first_failed_at;

    // Compact JSON, keys body, attempts, first_failed_at.
    std::string to_json() const;
    // Strict like the service's records: a key given twice in any object
    // fails. Throws Error with the reason.
    static PendingEntry from_json_text(std::string_view);

    bool operator==(PendingEntry const&) const = default;
};

}
