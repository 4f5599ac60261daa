#include "orvalt/core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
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

// Best effort, and never a reason not to write: a leftover that cannot be
// listed or removed now is tried again at the next write. Only leftovers of
// this very file are judged: the folder may be the user's own (exports go to
// Downloads), where a file merely named like ours is none of our business.
void remove_stale_temporaries(std::filesystem::path const& folder, std::string_view prefix)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec);
    auto const now = std::filesystem::file_time_type::clock::now();
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        auto const& path = it->path();
        auto const name = path.filename().native();
        if (name.size() != prefix.size() + RANDOM_SUFFIX_LENGTH || !name.starts_with(prefix) || !is_temporary_name(name))
            continue;
        // symlink_status: a link of that naming is not ours, and following it
        // would judge (and keep) whatever it points at.
        std::error_code entry_error;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, entry_error)))
            continue;
        auto modified = std::filesystem::last_write_time(path, entry_error);
        if (!entry_error && now - modified > STALE_TEMPORARY_AGE)
            std::filesystem::remove(path, entry_error);
    }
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

AtomicFile AtomicFile::create(std::filesystem::path target, FileAccess access)
{
    // A target whose name is near the longest a folder takes gets a shorter
    // temporary name; the suffix alone tells it as ours.
    auto name = target.filename().native();
    name.resize(std::min(name.size(), NAME_LIMIT - TEMPORARY_INFIX.size() - RANDOM_SUFFIX_LENGTH));
    remove_stale_temporaries(target.parent_path(), name + std::string(TEMPORARY_INFIX));
    auto pattern = (target.parent_path() / name).native() + std::string(TEMPORARY_INFIX) + std::string(RANDOM_SUFFIX_LENGTH, 'X');
    // mkstemp creates the file exclusively, so nothing planted under its
    // name can be followed.
    UniqueFd file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!file)
        throw_errno("mkstemp", pattern);
    std::filesystem::path temporary(pattern);
    if (access == FileAccess::Shared && ::fchmod(file.get(), 0666 & ~current_umask()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throw_errno("fchmod", temporary);
    }
    return AtomicFile(std::move(target), std::move(temporary), std::move(file));
}

AtomicFile::AtomicFile(std::filesystem::path target, std::filesystem::path temporary, UniqueFd file)
    : m_target(std::move(target))
    , m_temporary(std::move(temporary))
    , m_file(std::move(file))
{
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : m_target(std::move(other.m_target))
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
    ::unlink(m_temporary.c_str());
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
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        throw_errno("rename to", m_target);
    m_committed = true;
    sync_folder(m_target.parent_path());
}

}
