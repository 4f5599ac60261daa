/*
 * Maps session atoms to the service's upload records, and writes and reads those records as JSON.
 * The same body text serves two ends: it is posted to the service, and it is wrapped with an
 * attempt count and a first failure time as a queue entry. Since a later pass reads that entry
 * back, the writers and readers here must agree on every key and on the form of times.
 */
#include "orvalt/veltis/upload_records.hpp"

#include <limits>

#include "orvalt/core/error.hpp"
#include "record_reader.hpp"

namespace orvalt::veltis {

using namespace detail;

std::optional<AtomDto> atom_to_dto(Atom const& atom)
{
    std::string_view type;
    // There is no default label, so an atom type added later needs its own case here; without one,
    // `type` would stay empty.
    switch (atom.atom_type) {
    case AtomType::FileTouch:
        type = "FILE_TOUCH";
        break;
    case AtomType::Diff:
        type = "DIFF";
        break;
    case AtomType::Error:
        type = "ERROR";
        break;
    case AtomType::UserReply:
        type = "USER_REPLY";
        break;
    case AtomType::AgentNote:
        // A note goes out just when it contains "PLAN:" somewhere, in capitals: "My PLAN: split
        // it" is sent, "Plan: split it" is not.
        if (atom.content.find("PLAN:") == std::string::npos)
            return std::nullopt;
        type = "PLAN_PROPOSAL";
        break;
    case AtomType::ToolUse:
    case AtomType::OrvaltEvent:
        return std::nullopt;
    }
    return AtomDto { std::string(type), atom.content, atom.file_path, atom.received_at };
}

static void append_time(std::string& out, Instant time)
{
    // All times are written through here, in the text form that required_time parses when a queue
    // entry is read back.
    json::append_string(out, time_text::to_json(time));
}

static void append_atom(std::string& out, AtomDto const& atom)
{
    out += "{\"type\":";
    json::append_string(out, atom.type);
    out += ",\"content\":";
    json::append_string(out, atom.content);
    out += ",\"filePath\":";
    // The key is written even without a path; null is read back as an absent one.
    if (atom.file_path)
        json::append_string(out, *atom.file_path);
    else
        out += "null";
    out += ",\"occurredAt\":";
    append_time(out, atom.occurred_at);
    out += '}';
}

std::string SessionProcessRequest::to_json() const
{
    std::string out = "{\"projectSlug\":";
    json::append_string(out, project_slug);
    out += ",\"orvaltSessionId\":";
    json::append_string(out, orvalt_session_id);
    out += ",\"startedAt\":";
    append_time(out, started_at);
    out += ",\"closedAt\":";
    append_time(out, closed_at);
    out += ",\"atoms\":[";
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (i != 0)
            out += ',';
        append_atom(out, atoms[i]);
    }
    out += "]}";
    return out;
}

static AtomDto read_atom(json::Value const& value)
{
    expect_object(value, "an atom");
    AtomDto atom;
    atom.type = required_text(value, "type");
    atom.content = required_text(value, "content");
    atom.file_path = optional_text(value, "filePath");
    atom.occurred_at = required_time(value, "occurredAt");
    return atom;
}

// Reads what to_json writes. Any missing field or bad atom throws, so a damaged upload is refused
// whole.
SessionProcessRequest SessionProcessRequest::from_json(json::Value const& value)
{
    expect_object(value, "an upload");
    SessionProcessRequest request;
    request.project_slug = required_text(value, "projectSlug");
    request.orvalt_session_id = required_text(value, "orvaltSessionId");
    request.started_at = required_time(value, "startedAt");
    request.closed_at = required_time(value, "closedAt");
    for (auto const& atom : required_array(value, "atoms"))
        request.atoms.push_back(read_atom(atom));
    return request;
}

std::string PendingEntry::to_json() const
{
    // The body is already JSON and goes in as it is; passing it through append_string would turn
    // the object into a string that from_json refuses.
    std::string out = "{\"body\":" + body.to_json();
    out += ",\"attempts\":" + std::to_string(attempts);
    out += ",\"first_failed_at\":";
    append_time(out, first_failed_at);
    out += '}';
    return out;
}

PendingEntry PendingEntry::from_json_text(std::string_view text)
{
    auto parsed = json::read(text, { .reject_duplicate_keys = true });
    if (!parsed)
        throw Error("queued upload is not JSON: " + parsed.error);
    auto const& root = *parsed.value;
    expect_object(root, "a queued upload");
    PendingEntry entry;
    // The lookup of "body" happens inside the lambda, so a missing body passes through
    // with_context just as a bad field within it does.
    entry.body = with_context("reading `body`", [&] { return SessionProcessRequest::from_json(required(root, "body")); });
    // The limit is the largest value of the target type, 4294967295, so the cast cannot lose bits.
    entry.attempts = static_cast<std::uint32_t>(required_unsigned(root, "attempts", std::numeric_limits<std::uint32_t>::max()));
    entry.first_failed_at = required_time(root, "first_failed_at");
    return entry;
}

}
