#pragma once

// The Atom: one typed event of an agent session, with its four enumerations
// and their texts (the same texts in JSON and in the database).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/json_text.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/core/uuid.hpp"

namespace orvalt::inline records {

// clang-format off
enum class AtomType { FileTouch, Diff, ToolUse, Error, AgentNote, UserReply, OrvaltEvent };
enum class FileType { Code, Config, Markup, Style, Build, Data, Other };
enum class FileAction { Create, Modify, Delete };
enum class AtomSource { Stdout, Stderr };
// clang-format on

std::string_view to_text(AtomType);
std::string_view to_text(FileType);
std::string_view to_text(FileAction);
std::string_view to_text(AtomSource);

// Exact, case-sensitive; nullopt for a text that names no variant.
std::optional<AtomType> atom_type_from_text(std::string_view);
std::optional<FileType> file_type_from_text(std::string_view);
std::optional<FileAction> file_action_from_text(std::string_view);
std::optional<AtomSource> atom_source_from_text(std::string_view);

struct Atom {
    Uuid id;
    AtomType atom_type { AtomType::AgentNote };
    std::optional<std::string> file_path;
    std::optional<FileType> file_type;
    std::optional<FileAction> action;
    std::string content;
    bool collapsed { false };
    AtomSource source { AtomSource::Stdout };
    Instant received_at;
    Uuid session_id;

    // Compact JSON object, keys id..sessionId in field order; never throws.
    std::string to_json() const;
    // The same object as a value, for writers that lay it out themselves.
    json::Ordered to_json_value() const;

    // Throws Error with the reader's message ("missing field `content`", ...).
    static Atom from_json(json::Value const&);

    bool operator==(Atom const&) const = default;
};

// A compact JSON array of atoms (the "atoms:batch" payload, load_session's answer).
std::string atoms_to_json(std::vector<Atom> const&);

}
