#pragma once

// The trusted working folders: the folders in which the user has started
// agent runs. One set for the whole program, made at start-up from
// `trusted_dirs.json` and rewritten on every change. Members are exact texts
// (no normalising of case, separators or blanks). Nothing here reports an
// error: a file that cannot be read or written is silently passed over.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvalt::trust {

// `<home>/.orvalt/trusted_dirs.json`, home from USERPROFILE, else HOME (a
// value that is empty or not UTF-8 counts as unset); nullopt when neither
// names a home.
std::optional<std::filesystem::path> trusted_dirs_path();

class TrustedDirs {
public:
    // Reads the file; a missing or unreadable file gives an empty set. Never
    // writes.
    static std::shared_ptr<TrustedDirs> load();

    // Thread-safe; every operation holds one lock for its whole length,
    // including the file write, so the file ends with the last change.
    std::vector<std::string> list() const;
    void add(std::string folder);
    void remove(std::string const& folder);
    // Answers from memory; never touches the file.
    bool is_trusted(std::string const& folder) const;

private:
    explicit TrustedDirs(std::unordered_set<std::string> folders)
        : m_folders(std::move(folders))
    {
    }
    template<typename Change>
    void change_and_write(Change&&);
    void write_file() const;

    mutable std::mutex m_mutex;
    std::unordered_set<std::string> m_folders;
    // Set when an operation ended abnormally while holding the lock: the set
    // may be half-changed, so from then on it is not used any more.
    bool m_broken { false };
};

}
