#pragma once

// The bodies behind the command table, grouped by the file that holds them.
// Each takes the call's arguments as the dispatcher hands them over, already
// named after the command. A task body reads its arguments first, in the
// order of the command table,
// then runs its store, settings or file calls synchronously inside its task
// and answers compact JSON text.

#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "orvalt/commands/services.hpp"
#include "orvalt/core/command_args.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::commands::bodies {

using Task = boost::asio::awaitable<std::string>;

// shell_commands.cpp: runs on the window thread, as do the trusted folders'
// commands (trust_commands.hpp).
std::string open_url(Services&, CommandArgs);

// project_commands.cpp
Task create_project(Services&, CommandArgs);
Task list_projects(Services&, CommandArgs);
Task get_project(Services&, CommandArgs);
Task update_project(Services&, CommandArgs);
Task delete_project(Services&, CommandArgs);

// session_commands.cpp
Task list_sessions(Services&, CommandArgs);
Task search_sessions(Services&, CommandArgs);
Task load_session(Services&, CommandArgs);
Task save_session(Services&, CommandArgs);
Task delete_session(Services&, CommandArgs);
Task duplicate_session(Services&, CommandArgs);
Task save_session_attachments(Services&, CommandArgs);
Task save_local_atom(Services&, CommandArgs);

// export_commands.cpp
Task export_session(Services&, CommandArgs);
Task export_session_to_file(Services&, CommandArgs);
Task export_session_to_markdown(Services&, CommandArgs);

// settings_commands.cpp
Task get_settings(Services&, CommandArgs);
Task save_settings_cmd(Services&, CommandArgs);
Task detect_claude(Services&, CommandArgs);

// file_commands.cpp
Task pick_directory(Services&, CommandArgs);
Task pick_file(Services&, CommandArgs);
Task file_exists(Services&, CommandArgs);
Task copy_to_orvaltdocs(Services&, CommandArgs);
Task list_handoffs(Services&, CommandArgs);
Task read_handoff(Services&, CommandArgs);

// probe_commands.cpp
Task get_claude_usage(Services&, CommandArgs);
Task check_veltis_health(Services&, CommandArgs);

// Answer texts shared by the bodies.
inline constexpr std::string_view NULL_ANSWER = "null";

// A path as the page receives it: the system's bytes as UTF-8, invalid
// sequences replaced by U+FFFD.
inline std::string path_answer(std::filesystem::path const& path)
{
    return json::quoted(unicode::to_valid_utf8(path.native()));
}

}
