// The JSON forms of a Project. The times are the stored texts and are passed
// on byte for byte, never parsed or re-formatted.

#include "orvalt/records/project.hpp"

#include "record_writer.hpp"

namespace orvalt::inline records {

namespace {

// Both sinks run through this one list, so a key added, renamed or moved here changes the compact
// text and the ordered value alike.
template<typename Fields>
void list_fields(Fields& fields, Project const& project)
{
    fields.text("id", project.id);
    fields.text("title", project.title);
    fields.text("slug", project.slug);
    fields.optional_text("description", project.description);
    fields.optional_text("workingDir", project.working_dir);
    fields.optional_text("color", project.color);
    fields.optional_text("tirvexRef", project.tirvex_ref);
    fields.text("createdAt", project.created_at);
    fields.text("updatedAt", project.updated_at);
    fields.count("sessionCount", project.session_count);
}

// Appends to `out` instead of returning a text, which lets write_array put many projects into one
// string. The TextFields constructor writes the opening brace, so finish() has to come after the
// last field.
void append_project(std::string& out, Project const& project)
{
    TextFields fields(out);
    list_fields(fields, project);
    fields.finish();
}

}

std::string Project::to_json() const
{
    std::string out;
    append_project(out, *this);
    return out;
}

json::Ordered Project::to_json_value() const
{
    ValueFields fields;
    list_fields(fields, *this);
    return fields.take();
}

// No expected size is given, so the text grows as it is written; an empty list gives "[]".
std::string projects_to_json(std::vector<Project> const& projects)
{
    return records::write_array(projects, append_project);
}

}
