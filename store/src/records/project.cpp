// The JSON forms of a Project. The times are the stored texts and are passed
// on byte for byte, never parsed or re-formatted.

#include "orvalt/records/project.hpp"

#include "record_writer.hpp"

namespace orvalt::inline records {

namespace {

void append_project(std::string& out, Project const& project)
{
    out += '{';
    records::append_key(out, "id", true);
    json::append_string(out, project.id);
    records::append_text(out, "title", project.title);
    records::append_text(out, "slug", project.slug);
    records::append_optional_text(out, "description", project.description);
    records::append_optional_text(out, "workingDir", project.working_dir);
    records::append_optional_text(out, "color", project.color);
    records::append_optional_text(out, "tirvexRef", project.tirvex_ref);
    records::append_text(out, "createdAt", project.created_at);
    records::append_text(out, "updatedAt", project.updated_at);
    records::append_unsigned(out, "sessionCount", project.session_count);
    out += '}';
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
    json::Ordered value = json::Ordered::object();
    value["id"] = id;
    value["title"] = title;
    value["slug"] = slug;
    value["description"] = records::optional_text_value(description);
    value["workingDir"] = records::optional_text_value(working_dir);
    value["color"] = records::optional_text_value(color);
    value["tirvexRef"] = records::optional_text_value(tirvex_ref);
    value["createdAt"] = created_at;
    value["updatedAt"] = updated_at;
    value["sessionCount"] = session_count;
    return value;
}

std::string projects_to_json(std::vector<Project> const& projects)
{
    return records::write_array(projects, append_project);
}

}
