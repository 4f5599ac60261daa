#pragma once

#include <optional>
#include <string>

namespace orvalt::settings {

// Where the agent program `claude` is: the first executable regular file
// `claude` in an absolute PATH entry (searched in-process: no shell, no
// child; empty, relative and current-folder entries are never used), else
// `<home>/.local/bin/claude` when anything by that name exists, else
// `<home>/.local/bin/claude.exe`, else nothing (home from HOME, else
// USERPROFILE, by core::home_folder's rule). Never throws.
std::optional<std::string> find_claude_binary();

}
