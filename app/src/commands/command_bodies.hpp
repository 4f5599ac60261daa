#pragma once

// The bodies behind the command table, grouped by the file that holds them.
// A task body reads its arguments first, in the order of the command table,
// then runs its store, settings or file calls synchronously inside its task
// and answers compact JSON text.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "orvalt/commands/services.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::commands::bodies {

using Task = boost::asio::awaitable<std::string>;

// shell_commands.cpp: the four that run on the window thread.
std::string open_url(Services&, json::Value const&);
std::string trust_directory(Services&, json::Value const&);
std::string get_trusted_dirs(Services&, json::Value const&);
std::string remove_trusted_dir(Services&, json::Value const&);

// project_commands.cpp
Task create_project(Services&, json::Value args);
Task list_projects(Services&, json::Value args);
Task get_project(Services&, json::Value args);
Task update_project(Services&, json::Value args);
Task delete_project(Services&, json::Value args);

// session_commands.cpp
Task list_sessions(Services&, json::Value args);
Task search_sessions(Services&, json::Value args);
Task load_session(Services&, json::Value args);
Task save_session(Services&, json::Value args);
Task delete_session(Services&, json::Value args);
Task duplicate_session(Services&, json::Value args);
Task save_session_attachments(Services&, json::Value args);
Task save_local_atom(Services&, json::Value args);

// export_commands.cpp
Task export_session(Services&, json::Value args);
Task export_session_to_file(Services&, json::Value args);
Task export_session_to_markdown(Services&, json::Value args);

// settings_commands.cpp
Task get_settings(Services&, json::Value args);
Task save_settings_cmd(Services&, json::Value args);
Task detect_claude(Services&, json::Value args);

// file_commands.cpp
Task pick_directory(Services&, json::Value args);
Task pick_file(Services&, json::Value args);
Task file_exists(Services&, json::Value args);
Task copy_to_orvaltdocs(Services&, json::Value args);
Task list_handoffs(Services&, json::Value args);
Task read_handoff(Services&, json::Value args);

// probe_commands.cpp
Task get_claude_usage(Services&, json::Value args);
Task check_veltis_health(Services&, json::Value args);

// Answer texts shared by the bodies.
inline constexpr std::string_view NULL_ANSWER = "null";

// `text` as a JSON string (invalid UTF-8 replaced).
inline std::string string_answer(std::string_view text)
{
    std::string out;
    json::append_string(out, text);
    return out;
}

// A path as the page receives it: the system's bytes as UTF-8, invalid
// sequences replaced by U+FFFD.
inline std::string path_answer(std::filesystem::path const& path)
{
    return string_answer(unicode::to_valid_utf8(path.native()));
}

}
