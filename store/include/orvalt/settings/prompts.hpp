#pragma once

// The system-prompt files: `prompts/<stem>.txt` in the data folder, one per
// profile label stem. The user edits them by hand; the program only ever
// creates one, while moving a legacy inline prompt.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvalt::settings {

// The file-name stem of a label: lower-cased, every character that is not a
// letter, digit or '-' replaced by '_', leading and trailing '_' removed. It
// may be empty, and it never holds '/', '\\' or '.'.
std::string prompt_file_stem(std::string_view label);

// `prompts` in the data folder, created with its parents when missing.
// Throws the data folder's error or the operating system's.
std::filesystem::path prompts_dir();

// The path of the prompt file of `label` inside `folder`.
std::filesystem::path prompt_file_path(std::filesystem::path const& folder, std::string_view label);

// The trimmed content of the label's prompt file; nothing when the file is
// missing, unreadable, not UTF-8 or blank. Never throws. Creates `prompts`.
std::optional<std::string> load_prompt(std::string_view label);

}
