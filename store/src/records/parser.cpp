// Turns one line of the agent's stream-json output into atoms.
//
// Agent lines are read without a duplicate-key check: the agent is not a
// hand-edited file, and the check would cost about half again on every line.
// The value is kept with sorted keys so that re-written tool inputs and
// patches come out in ascending key order whatever the agent's order was.

#include "orvalt/records/parser.hpp"

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline records {

namespace {

json::Value const* member(json::Value const& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string const* string_member(json::Value const& object, std::string_view key)
{
    auto const* value = member(object, key);
    return value && value->is_string() ? &value->get_ref<std::string const&>() : nullptr;
}

// Every atom reads the random source and the clock when it is made, so the
// atoms of one line carry distinct ids and times in the order they were made.
Atom stamped(Atom atom, ParseContext const& context)
{
    atom.id = Uuid::v4();
    atom.received_at = now();
    atom.session_id = context.session_id;
    return atom;
}

void parse_result(json::Value const& event, ParseContext const& context, std::vector<Atom>& atoms)
{
    auto const* is_error = member(event, "is_error");
    if (!is_error || !is_error->is_boolean() || !is_error->get<bool>())
        return;
    auto const* result = string_member(event, "result");
    // The result text is shown as the agent wrote it, so it is not trimmed.
    atoms.push_back(stamped({ .atom_type = AtomType::Error,
                                .content = result ? *result : std::string("error"),
                                .collapsed = false,
                                .source = AtomSource::Stderr },
        context));
}

std::optional<FileAction> file_action_of(std::string const* type)
{
    if (!type)
        return std::nullopt;
    if (*type == "create")
        return FileAction::Create;
    if (*type == "modify")
        return FileAction::Modify;
    if (*type == "delete")
        return FileAction::Delete;
    return std::nullopt;
}

void parse_user(json::Value const& event, ParseContext const& context, std::vector<Atom>& atoms)
{
    auto const* result = member(event, "tool_use_result");
    if (!result || !result->is_object())
        return;

    // An empty path text is still a path: such atoms carry it, with the
    // file type that classify_file gives the empty text.
    std::optional<std::string> path;
    std::optional<FileType> file_type;
    if (auto const* file_path = string_member(*result, "filePath")) {
        path = *file_path;
        file_type = classify_file(*file_path);
    }

    if (auto action = file_action_of(string_member(*result, "type"))) {
        atoms.push_back(stamped({ .atom_type = AtomType::FileTouch,
                                    .file_path = path,
                                    .file_type = file_type,
                                    .action = action,
                                    .content = path.value_or(std::string()),
                                    .collapsed = false,
                                    .source = AtomSource::Stdout },
            context));
    }

    auto const* patch = member(*result, "structuredPatch");
    if (patch && patch->is_array() && !patch->empty()) {
        atoms.push_back(stamped({ .atom_type = AtomType::Diff,
                                    .file_path = std::move(path),
                                    .file_type = file_type,
                                    .content = json::write_indented(*patch),
                                    .collapsed = true,
                                    .source = AtomSource::Stdout },
            context));
    }
}

void parse_text_block(json::Value const& block, ParseContext const& context, std::vector<Atom>& atoms)
{
    auto const* text = string_member(block, "text");
    if (!text)
        return;
    auto trimmed = unicode::trim(*text);
    if (trimmed.empty())
        return;
    atoms.push_back(stamped({ .atom_type = AtomType::AgentNote,
                                .content = std::string(trimmed),
                                .collapsed = true,
                                .source = AtomSource::Stdout },
        context));
}

void parse_tool_use_block(json::Value const& block, ParseContext const& context, std::vector<Atom>& atoms)
{
    auto const* name = string_member(block, "name");
    auto const* input = member(block, "input");
    std::string content = name ? *name : std::string("unknown");
    content += '\n';
    content += input ? json::write_indented(*input) : std::string("null");
    atoms.push_back(stamped({ .atom_type = AtomType::ToolUse,
                                .content = std::move(content),
                                .collapsed = true,
                                .source = AtomSource::Stdout },
        context));
}

}

std::vector<Atom> parse_assistant_message(json::Value const& event, ParseContext const& context)
{
    std::vector<Atom> atoms;
    auto const* message = member(event, "message");
    auto const* content = message ? member(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return atoms;
    for (auto const& block : *content) {
        auto const* type = string_member(block, "type");
        if (!type)
            continue;
        if (*type == "text")
            parse_text_block(block, context, atoms);
        else if (*type == "tool_use")
            parse_tool_use_block(block, context, atoms);
    }
    return atoms;
}

std::vector<Atom> parse_line(std::string_view line, ParseContext const& context)
{
    std::vector<Atom> atoms;
    auto trimmed = unicode::trim(line);
    if (trimmed.empty())
        return atoms;

    // The reader refuses a leading byte-order mark (U+FEFF is not white
    // space, so trimming keeps it), trailing text, and values nested deeper
    // than its limit, which also keeps the re-writing below bounded.
    auto read = json::read(trimmed, { .max_depth = json::DEFAULT_MAX_DEPTH, .reject_duplicate_keys = false });
    if (!read)
        return atoms;
    auto const& event = *read.value;

    auto const* type = string_member(event, "type");
    if (!type)
        return atoms;
    if (*type == "result")
        parse_result(event, context, atoms);
    else if (*type == "assistant")
        atoms = parse_assistant_message(event, context);
    else if (*type == "user")
        parse_user(event, context, atoms);
    return atoms;
}

}
