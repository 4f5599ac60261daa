// The JSON forms of an Atom: the compact text of events and command answers,
// and the ordered value that the export lays out indented.

#include "orvalt/records/atom.hpp"

#include "record_writer.hpp"

namespace orvalt::inline records {

namespace {

// An empty optional stays empty here, so the field writer alone decides how an absent value
// appears.
template<typename Enum>
std::optional<std::string_view> optional_enum_text(std::optional<Enum> const& value)
{
    if (value)
        return to_text(*value);
    return std::nullopt;
}

// Both JSON forms go through this one list, which gives them the same keys in the same order.
// `Atom::from_json` matches these key texts exactly, so a key renamed here alone would no longer
// be read back.
template<typename Fields>
void list_fields(Fields& fields, Atom const& atom)
{
    fields.text("id", atom.id.to_string());
    fields.text("atomType", to_text(atom.atom_type));
    fields.optional_text("filePath", atom.file_path);
    fields.optional_text("fileType", optional_enum_text(atom.file_type));
    fields.optional_text("action", optional_enum_text(atom.action));
    fields.text("content", atom.content);
    fields.flag("collapsed", atom.collapsed);
    fields.text("source", to_text(atom.source));
    fields.text("receivedAt", time_text::to_json(atom.received_at));
    fields.text("sessionId", atom.session_id.to_string());
}

void append_atom(std::string& out, Atom const& atom)
{
    TextFields fields(out);
    list_fields(fields, atom);
    fields.finish();
}

}

std::string Atom::to_json() const
{
    std::string out;
    // Room for the content plus the other fields; escaping may need more, and the string then
    // grows by itself.
    out.reserve(content.size() + 256);
    append_atom(out, *this);
    return out;
}

json::Ordered Atom::to_json_value() const
{
    ValueFields fields;
    list_fields(fields, *this);
    return fields.take();
}

std::string atoms_to_json(std::vector<Atom> const& atoms)
{
    // Elements are written by the same function as `Atom::to_json`, so an atom's text matches in
    // both.
    return records::write_array(atoms, append_atom);
}

}
