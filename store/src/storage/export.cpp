#include "orvalt/storage/export.hpp"

#include <system_error>

#include "orvalt/core/atomic_file.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/core/os_error.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/core/uuid.hpp"
#include "orvalt/core/whole_files.hpp"

namespace orvalt::storage {

std::string export_session(std::string_view session_id)
{
    auto session = get_session(session_id);
    auto atoms = load_session(session_id);
    json::Ordered document = json::Ordered::object();
    document["meta"] = session.to_json_value();
    document["atoms"] = json::Ordered::array();
    for (auto const& atom : atoms)
        document["atoms"].push_back(atom.to_json_value());
    return json::write_indented(document);
}

std::string export_file_name(std::string_view session_id, std::string_view extension)
{
    // Eight characters, not bytes, so that a cut never splits one.
    std::size_t end = 0;
    for (int count = 0; count < 8 && end < session_id.size(); ++count)
        unicode::next_char(session_id, end);
    return "orvalt-session-" + std::string(session_id.substr(0, end)) + std::string(extension);
}

static void make_folder(std::filesystem::path const& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw os_error(ec);
}

// The name of an export file of ours, "orvalt-session-<up to eight
// characters>.json" or ".md", and of nothing else.
static bool is_export_file_name(std::string_view name)
{
    constexpr std::string_view PREFIX = "orvalt-session-";
    std::string_view id;
    if (name.starts_with(PREFIX) && name.ends_with(".json"))
        id = name.substr(PREFIX.size(), name.size() - PREFIX.size() - 5);
    else if (name.starts_with(PREFIX) && name.ends_with(".md"))
        id = name.substr(PREFIX.size(), name.size() - PREFIX.size() - 3);
    else
        return false;
    std::size_t end = 0;
    int count = 0;
    while (end < id.size() && count <= 8) {
        unicode::next_char(id, end);
        ++count;
    }
    return !id.empty() && count <= 8;
}

// What an export that died left in the folder (the folder may be the
// user's Downloads: our own names only, and only once no write of another
// instance can still be under way).
static void remove_leftovers(std::filesystem::path const& folder)
{
    core::remove_leftover_temporaries(folder, is_export_file_name);
}

// Written whole beside the file and renamed over it: whatever stands under
// the export's name, a link planted there above all, is replaced and never
// written through, and a failed write leaves no partial export. The
// operating system's text on failure.
static void write_file(std::filesystem::path const& path, std::string_view text)
{
    try {
        // Readable by others as far as the umask allows, as a file the user
        // saved would be: an export is meant to be passed on.
        files::replace_file(path, text, core::FileAccess::Shared);
    } catch (std::system_error const& error) {
        throw os_error(error.code());
    }
}

std::filesystem::path export_session_to_file(std::string_view session_id, std::filesystem::path const& folder)
{
    auto text = export_session(session_id);
    make_folder(folder);
    remove_leftovers(folder);
    auto path = folder / export_file_name(session_id, ".json");
    write_file(path, text);
    return path;
}

std::filesystem::path export_session_to_markdown(
    std::string_view session_id, std::string_view content, std::filesystem::path const& folder)
{
    // The strict form is what keeps the file name inside the folder: no
    // separators, no "..", nothing but hex digits and hyphens.
    if (!Uuid::is_hyphenated(session_id))
        throw Error("ID sessione non valido: serve un UUID di 36 caratteri");
    make_folder(folder);
    remove_leftovers(folder);
    auto path = folder / export_file_name(session_id, ".md");
    write_file(path, content);
    return path;
}

}
