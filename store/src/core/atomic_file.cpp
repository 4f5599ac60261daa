#include "orvalt/core/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace orvalt::inline core {

namespace {

constexpr std::string_view TEMPORARY_INFIX = ".tmp-";
constexpr std::size_t RANDOM_SUFFIX_LENGTH = 6;
// NAME_MAX of Linux file systems.
constexpr std::size_t NAME_LIMIT = 255;

[[noreturn]] void throw_errno(std::string const& what, std::filesystem::path const& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

bool is_suffix_character(char c)
{
    // mkstemp's alphabet.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The leftovers of `listing` whose target name `owned` accepts, older than
// STALE_TEMPORARY_AGE, are removed. Best effort: a leftover that cannot be
// listed or removed now is tried again the next time. `listing` is a
// descriptor of the folder of its own, since reading the folder moves its
// position.
std::size_t remove_leftovers(UniqueFd listing, std::function<bool(std::string_view)> const& owned)
{
    auto folder = list_entries(std::move(listing));
    if (!folder)
        return 0;
    std::size_t removed = 0;
    auto const now = std::chrono::system_clock::now();
    while (auto const* entry = ::readdir(folder.get())) {
        std::string_view name(entry->d_name);
        if (!is_temporary_name(name) || !owned(name.substr(0, name.size() - TEMPORARY_INFIX.size() - RANDOM_SUFFIX_LENGTH)))
            continue;
        // Not followed: a link of that naming is not ours, and following it
        // would judge (and keep) whatever it points at.
        struct stat status { };
        if (::fstatat(::dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        if (now - modified > STALE_TEMPORARY_AGE && ::unlinkat(::dirfd(folder.get()), entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

// mkstemp's way, relative to a folder descriptor, which mkstemp cannot be:
// O_EXCL creates the file exclusively, so nothing planted under its name can
// be followed, and a name taken meanwhile is answered by another try.
UniqueFd create_temporary(int folder, std::string& pattern)
{
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int ATTEMPTS = 100;
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, ALPHABET.size() - 1);
    auto suffix = pattern.size() - RANDOM_SUFFIX_LENGTH;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        for (auto i = suffix; i < pattern.size(); ++i)
            pattern[i] = ALPHABET[pick(random)];
        UniqueFd file(::openat(folder, pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (file || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return UniqueFd();
}

// The mask a file made by open() would get; umask() itself would change it
// for every thread for a moment, so the kernel's report is read instead.
mode_t current_umask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:")) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (std::exception const&) {
                break;
            }
        }
    }
    return 022;
}

// Best effort: makes the rename itself durable. A folder that cannot be
// synced does not undo a file that is already complete in place.
void sync_folder(std::filesystem::path const& folder)
{
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

}

bool is_temporary_name(std::string_view name)
{
    if (name.size() <= TEMPORARY_INFIX.size() + RANDOM_SUFFIX_LENGTH)
        return false;
    auto suffix = name.substr(name.size() - RANDOM_SUFFIX_LENGTH);
    auto infix = name.substr(name.size() - RANDOM_SUFFIX_LENGTH - TEMPORARY_INFIX.size(), TEMPORARY_INFIX.size());
    if (infix != TEMPORARY_INFIX)
        return false;
    for (char c : suffix) {
        if (!is_suffix_character(c))
            return false;
    }
    return true;
}

std::size_t remove_leftover_temporaries(
    std::filesystem::path const& folder, std::function<bool(std::string_view target_name)> const& owned)
{
    return remove_leftovers(UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), owned);
}

AtomicFile AtomicFile::create(std::filesystem::path target, FileAccess access)
{
    return create_at(UniqueFd(), std::move(target), access);
}

AtomicFile AtomicFile::create_in(int folder, std::string const& name, FileAccess access)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        throw_errno("create in a folder", name);
    }
    UniqueFd own(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!own)
        throw_errno("dup the folder of", name);
    return create_at(std::move(own), name, access);
}

AtomicFile AtomicFile::create_at(UniqueFd folder, std::filesystem::path target, FileAccess access)
{
    int at = folder ? folder.get() : AT_FDCWD;
    // A target whose name is near the longest a folder takes gets a shorter
    // temporary name; the suffix alone tells it as ours.
    auto name = target.filename().native();
    name.resize(std::min(name.size(), NAME_LIMIT - TEMPORARY_INFIX.size() - RANDOM_SUFFIX_LENGTH));
    auto parent = target.parent_path();
    // Only leftovers of this very file are judged here: the folder may be
    // the user's own (exports go to Downloads).
    remove_leftovers(UniqueFd(::openat(at, parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        [&name](std::string_view own) { return own == name; });
    auto pattern = (parent / name).native() + std::string(TEMPORARY_INFIX) + std::string(RANDOM_SUFFIX_LENGTH, 'X');
    auto file = create_temporary(at, pattern);
    if (!file)
        throw_errno("create", pattern);
    std::filesystem::path temporary(pattern);
    if (access == FileAccess::Shared && ::fchmod(file.get(), 0666 & ~current_umask()) != 0) {
        int error = errno;
        ::unlinkat(at, temporary.c_str(), 0);
        errno = error;
        throw_errno("fchmod", temporary);
    }
    return AtomicFile(std::move(folder), std::move(target), std::move(temporary), std::move(file));
}

AtomicFile::AtomicFile(UniqueFd folder, std::filesystem::path target, std::filesystem::path temporary, UniqueFd file)
    : m_folder(std::move(folder))
    , m_target(std::move(target))
    , m_temporary(std::move(temporary))
    , m_file(std::move(file))
{
}

int AtomicFile::folder() const
{
    return m_folder ? m_folder.get() : AT_FDCWD;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_target(std::move(other.m_target))
    , m_temporary(std::exchange(other.m_temporary, {}))
    , m_file(std::move(other.m_file))
    , m_committed(other.m_committed)
{
}

AtomicFile::~AtomicFile()
{
    // A moved-from object has no temporary file of its own.
    if (m_committed || m_temporary.empty())
        return;
    m_file.reset();
    ::unlinkat(folder(), m_temporary.c_str(), 0);
}

void AtomicFile::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto written = ::write(m_file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("write", m_temporary);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void AtomicFile::commit()
{
    if (::fsync(m_file.get()) != 0)
        throw_errno("fsync", m_temporary);
    if (!m_file.close_checked())
        throw_errno("close", m_temporary);
    if (::renameat(folder(), m_temporary.c_str(), folder(), m_target.c_str()) != 0)
        throw_errno("rename to", m_target);
    m_committed = true;
    if (m_folder)
        ::fsync(m_folder.get());
    else
        sync_folder(m_target.parent_path());
}

}
