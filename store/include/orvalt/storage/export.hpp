#pragma once

// Session exports: the JSON document of a stored session, and files of it
// or of a Markdown text in an export folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvalt::storage {

// {"meta": <session>, "atoms": [<atom>, ...]} in the indented form, without
// a final line break. Throws "Query returned no rows" for an unknown id.
std::string export_session(std::string_view session_id);

// Writes export_session's text to <folder>/orvalt-session-<id[0..8]>.json,
// creating the folder and replacing an existing file; answers the path.
// Nothing is created when the export cannot be built.
std::filesystem::path export_session_to_file(std::string_view session_id, std::filesystem::path const& folder);

// Writes `content` exactly to <folder>/orvalt-session-<id[0..8]>.md. The id
// must be a 36-character hyphenated UUID (checked before anything is made);
// the database is not read.
std::filesystem::path export_session_to_markdown(
    std::string_view session_id, std::string_view content, std::filesystem::path const& folder);

// "orvalt-session-" + the first eight characters of the id (the whole id
// when shorter) + extension (".json" or ".md").
std::string export_file_name(std::string_view session_id, std::string_view extension);

}
