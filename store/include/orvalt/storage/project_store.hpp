#pragma once

// The project store: every call opens and closes its own connection and
// throws Error on failure (SQLite's text, or "Query returned no rows").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/records/project.hpp"

namespace orvalt::storage {

// The editable fields of a project. An absent optional is stored as NULL.
struct ProjectFields {
    std::string title;
    std::optional<std::string> description;
    std::optional<std::string> working_dir;
    std::optional<std::string> color;
    std::optional<std::string> tirvex_ref;
};

// A new project with a fresh id and a unique slug made from the title; the
// answer is built from the stored values, with session_count 0.
Project create_project(ProjectFields const&);

// Every project, newest first; [] without creating a database file.
std::vector<Project> list_projects();

Project get_project(std::string_view id);

// Replaces all editable fields (absent ones become NULL); keeps the slug and
// created_at. An unknown id is no error.
void update_project(std::string_view id, ProjectFields const&);

// Deletes the project with its sessions and atoms. An unknown id is no error.
void delete_project(std::string_view id);

// The base slug of a title: lower-cased, every character that is not a
// letter or digit turned into "_", runs collapsed, "project" when empty.
std::string make_slug(std::string_view title);

}
