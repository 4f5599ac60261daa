#pragma once

// The documents folder of a working folder, `<working folder>/.orvaltdocs`:
// the user's attachments are copied into it under clean names, and other
// tools leave hand-off files in it. Everything here is synchronous and takes
// no lock; overlapping calls on one folder are not ordered. Nothing here
// deletes a file of the folder, but for temporary files of a copy that died
// (see core::AtomicFile).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/process/docs_folder_name.hpp"

namespace orvalt::commands::docs {

using process::DOCS_FOLDER_NAME;
inline constexpr std::string_view HANDOFF_PREFIX = "tirvex-handoff-";
inline constexpr std::string_view HANDOFF_SUFFIX = ".md";

// A stored name has at most this many characters, and at most this many
// bytes (the longest file name Linux accepts).
inline constexpr std::size_t MAX_NAME_CHARACTERS = 200;
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// `working_dir` joined with ".orvaltdocs", as given: not trimmed, resolved
// or checked.
std::filesystem::path docs_folder(std::string_view working_dir);

// Every character below U+0020 and each of " * / : < > ? \ | becomes "_".
// `name` must be valid UTF-8 (all replaced characters are ASCII).
std::string sanitize_file_name(std::string_view name);

// The whole cleaning of a source's file name: sanitized, "_" stripped at
// both ends, "attachment" when nothing is left, then cut at a character
// boundary to 200 characters and 255 bytes.
std::string stored_name(std::string_view file_name);

// Copies the file `source` into the documents folder under its stored name
// and answers that name. The folder is made when missing and refused when it
// is a link (process::open_docs_folder). The copy is written through a
// core::AtomicFile in the open folder (a temporary file there, renamed over
// the stored name), so a link planted under that name is replaced rather
// than followed, a file of the folder copied onto itself keeps its content,
// and a failed copy leaves no partial file. Throws Error "file not found or
// not accessible", "invalid file name", "the documents folder is a link", or
// the operating system's text.
std::string copy_into_docs(std::string_view source, std::string_view working_dir);

// The entry name's lossy UTF-8 text when it is a hand-off file's
// ("tirvex-handoff-*.md", case-sensitive); else nothing.
std::optional<std::string> is_handoff_name(std::string_view entry_name);

// The hand-off names of the folder in ascending byte order, of entries of any
// kind but links; [] when the folder is missing, is a link or cannot be
// listed. Never creates the folder; never throws.
std::vector<std::string> list_handoff_files(std::string_view working_dir);

// The whole content of one file of the documents folder, which must be
// valid UTF-8; an entry that is a link is not read. Throws Error "invalid
// filename" for a name holding "/", "\", ".." or NUL, "the documents folder
// is a link", "stream did not contain valid UTF-8", or the operating
// system's text (a link entry: ELOOP; more than 16 MiB: EFBIG).
std::string read_handoff_file(std::string_view working_dir, std::string_view file_name);

}
