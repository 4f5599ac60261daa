#pragma once

// A file written whole or not at all: the text goes to a temporary file
// beside the target, which is flushed to disk and renamed over the target,
// so a reader sees either the old file or the new one, and a link planted
// under the target's name is replaced rather than followed. Failures throw
// std::system_error naming the failed call and its path.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "orvalt/core/unique_fd.hpp"

namespace orvalt::inline core {

enum class FileAccess {
    Private, // 0600: state files of the user's own
    Shared,  // 0666 less the umask, as a file the user made would be
};

// A temporary file older than this, of the naming below, is left over from
// a writer that died; no save takes that long.
inline constexpr auto STALE_TEMPORARY_AGE = std::chrono::minutes(1);

class AtomicFile {
public:
    // Creates the temporary file `<target>.tmp-XXXXXX` (six random letters
    // and digits, as mkstemp makes them). Removes first the target's own temporary files (regular files
    // of that naming) that are older than STALE_TEMPORARY_AGE: left by a
    // write that died.
    static AtomicFile create(std::filesystem::path target, FileAccess = FileAccess::Private);
    // The same for the file `name` (one name, no "/") of the open folder
    // `folder`: every step is taken relative to that descriptor, so no link
    // on the way to the folder is followed afresh. The file keeps its own
    // descriptor of the folder; `folder` stays the caller's.
    static AtomicFile create_in(int folder, std::string const& name, FileAccess = FileAccess::Private);

    AtomicFile(AtomicFile&&) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    AtomicFile(AtomicFile const&) = delete;
    AtomicFile& operator=(AtomicFile const&) = delete;
    // Removes the temporary file unless commit() renamed it into place.
    ~AtomicFile();

    void write(std::string_view bytes);
    // Flushes the file to disk, closes it and renames it over the target;
    // afterwards the folder is flushed too, as far as it can be.
    void commit();

    // Relative to the folder of create_in(), when made by it.
    std::filesystem::path const& temporary_path() const { return m_temporary; }

private:
    AtomicFile(UniqueFd folder, std::filesystem::path target, std::filesystem::path temporary, UniqueFd file);
    static AtomicFile create_at(UniqueFd folder, std::filesystem::path target, FileAccess);
    // The folder the paths are relative to: AT_FDCWD for create().
    int folder() const;

    // Empty for create(): its paths are relative to the current folder.
    UniqueFd m_folder;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    UniqueFd m_file;
    bool m_committed { false };
};

// True for a name that AtomicFile gives its temporary files.
bool is_temporary_name(std::string_view file_name);

// Removes from `folder` the temporary files that writes which died left
// there: regular files (links are not followed) of AtomicFile's naming,
// older than STALE_TEMPORARY_AGE, whose target's name `owned` accepts (the
// name before ".tmp-XXXXXX"), so that another program's files, and a write
// still under way, are left alone. Best effort; answers how many it removed.
std::size_t remove_leftover_temporaries(
    std::filesystem::path const& folder, std::function<bool(std::string_view target_name)> const& owned);

}
