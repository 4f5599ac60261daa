// The JSON forms of an Atom: the compact text of events and command answers,
// and the ordered value that the export lays out indented.

#include "orvalt/records/atom.hpp"

#include "record_writer.hpp"

namespace orvalt::inline records {

namespace {

using records::append_key;

template<typename Enum>
void append_optional_enum(std::string& out, std::string_view key, std::optional<Enum> const& value)
{
    append_key(out, key);
    if (value)
        json::append_string(out, to_text(*value));
    else
        out += "null";
}

void append_atom(std::string& out, Atom const& atom)
{
    out += '{';
    append_key(out, "id", true);
    json::append_string(out, atom.id.to_string());
    records::append_text(out, "atomType", to_text(atom.atom_type));
    records::append_optional_text(out, "filePath", atom.file_path);
    append_optional_enum(out, "fileType", atom.file_type);
    append_optional_enum(out, "action", atom.action);
    records::append_text(out, "content", atom.content);
    append_key(out, "collapsed");
    out += atom.collapsed ? "true" : "false";
    records::append_text(out, "source", to_text(atom.source));
    records::append_text(out, "receivedAt", time_text::to_json(atom.received_at));
    records::append_text(out, "sessionId", atom.session_id.to_string());
    out += '}';
}

template<typename Enum>
json::Ordered optional_enum_value(std::optional<Enum> const& value)
{
    if (value)
        return std::string(to_text(*value));
    return nullptr;
}

}

std::string Atom::to_json() const
{
    std::string out;
    out.reserve(content.size() + 256);
    append_atom(out, *this);
    return out;
}

json::Ordered Atom::to_json_value() const
{
    json::Ordered value = json::Ordered::object();
    value["id"] = id.to_string();
    value["atomType"] = std::string(to_text(atom_type));
    value["filePath"] = records::optional_text_value(file_path);
    value["fileType"] = optional_enum_value(file_type);
    value["action"] = optional_enum_value(action);
    value["content"] = content;
    value["collapsed"] = collapsed;
    value["source"] = std::string(to_text(source));
    value["receivedAt"] = time_text::to_json(received_at);
    value["sessionId"] = session_id.to_string();
    return value;
}

std::string atoms_to_json(std::vector<Atom> const& atoms)
{
    return records::write_array(atoms, append_atom);
}

}
