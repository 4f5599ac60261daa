#include "docs_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "orvalt/core/atomic_file.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/core/os_error.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/core/unique_fd.hpp"
#include "orvalt/core/whole_files.hpp"
#include "orvalt/process/open_docs_folder.hpp"

namespace orvalt::commands::docs {

namespace {

using core::UniqueFd;
using process::CreateFolder;

constexpr std::string_view NOT_ACCESSIBLE = "file not found or not accessible";
constexpr std::string_view FALLBACK_NAME = "attachment";

// A hand-off becomes a prompt, which the agent takes up to 128 KiB; a file
// far beyond that is no hand-off, and is refused before any of it is read.
constexpr std::size_t HANDOFF_LIMIT = files::STATE_FILE_LIMIT;

// A path argument is handed to C calls that stop at the first NUL byte; a
// path holding one must be refused, not silently shortened.
bool has_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Opens a file for reading without hanging on a FIFO that has no writer and
// without taking a terminal as the controlling one; afterwards reads block
// as usual.
UniqueFd open_for_reading(char const* path)
{
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd) {
        int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags >= 0)
            ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Only regular files are read: a folder answers EISDIR, and a device or a
// FIFO could be read without end.
void require_regular_file(int fd)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        throw os_error(errno);
    if (S_ISDIR(status.st_mode))
        throw os_error(EISDIR);
    if (!S_ISREG(status.st_mode))
        throw os_error(EINVAL);
}

// Calls `consume` with each chunk of the file until its end.
template<typename Consume>
void read_chunks(int fd, Consume&& consume)
{
    char buffer[64 * 1024];
    for (;;) {
        auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw os_error(errno);
        if (count == 0)
            return;
        consume(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
}

// The first `max_characters` characters of valid UTF-8 text, then shortened
// further to at most `max_bytes` bytes, never inside a character.
std::string cut_name(std::string name, std::size_t max_characters, std::size_t max_bytes)
{
    std::size_t end = 0;
    for (std::size_t count = 0; count < max_characters && end < name.size(); ++count)
        unicode::next_char(name, end);
    end = std::min(end, max_bytes);
    while (end > 0 && end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    name.resize(end);
    return name;
}

}

std::filesystem::path docs_folder(std::string_view working_dir)
{
    return std::filesystem::path(std::string(working_dir)) / DOCS_FOLDER_NAME;
}

std::string sanitize_file_name(std::string_view name)
{
    std::string out(name);
    for (auto& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            c = '_';
    }
    return out;
}

std::string stored_name(std::string_view file_name)
{
    auto name = sanitize_file_name(file_name);
    auto first = name.find_first_not_of('_');
    if (first == std::string::npos)
        return std::string(FALLBACK_NAME);
    auto last = name.find_last_not_of('_');
    name = name.substr(first, last - first + 1);
    return cut_name(std::move(name), MAX_NAME_CHARACTERS, MAX_NAME_BYTES);
}

std::string copy_into_docs(std::string_view source, std::string_view working_dir)
{
    if (has_nul(source) || has_nul(working_dir))
        throw Error(std::string(NOT_ACCESSIBLE));

    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(std::string(source).c_str(), nullptr), &std::free);
    if (!canonical)
        throw Error(std::string(NOT_ACCESSIBLE));
    // realpath does not prove that the file can be read; opening it does. The
    // open file is what gets copied, so the check and the copy see the same file.
    auto input = open_for_reading(canonical.get());
    if (!input)
        throw Error(std::string(NOT_ACCESSIBLE));

    // A link is stored under the name of its target.
    auto last_component = std::filesystem::path(canonical.get()).filename();
    if (last_component.empty())
        throw Error("invalid file name");
    auto name = stored_name(unicode::to_valid_utf8(last_component.native()));

    auto folder = process::open_docs_folder(working_dir, CreateFolder::Yes);

    require_regular_file(input.get());
    try {
        // Private to the user, like every file this program writes for itself.
        auto copy = core::AtomicFile::create_in(folder.get(), name);
        read_chunks(input.get(), [&](std::string_view chunk) { copy.write(chunk); });
        copy.commit();
    } catch (std::system_error const& failure) {
        throw os_error(failure.code());
    }
    return name;
}

std::optional<std::string> is_handoff_name(std::string_view entry_name)
{
    auto name = unicode::to_valid_utf8(entry_name);
    if (name.starts_with(HANDOFF_PREFIX) && name.ends_with(HANDOFF_SUFFIX))
        return name;
    return std::nullopt;
}

std::vector<std::string> list_handoff_files(std::string_view working_dir)
{
    std::vector<std::string> names;
    if (has_nul(working_dir))
        return names;
    core::FolderListing folder;
    try {
        folder = core::list_entries(process::open_docs_folder(working_dir, CreateFolder::No));
    } catch (Error const&) {
        return names;
    }
    if (!folder)
        return names;
    // An entry that cannot be read ends the listing with what was read so far.
    while (auto const* entry = ::readdir(folder.get())) {
        // A link would be read through to whatever it names; one that the
        // folder does not say the kind of is asked about, without following it.
        if (entry->d_type == DT_LNK)
            continue;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status { };
            if (::fstatat(::dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode))
                continue;
        }
        if (auto name = is_handoff_name(entry->d_name))
            names.push_back(std::move(*name));
    }
    // std::string compares its bytes as unsigned char, which for UTF-8 is the
    // order of the code points; no locale takes part.
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_handoff_file(std::string_view working_dir, std::string_view file_name)
{
    if (file_name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos
        || file_name.find("..") != std::string_view::npos)
        throw Error("invalid filename");
    if (has_nul(working_dir))
        throw Error("invalid working folder");

    auto folder = process::open_docs_folder(working_dir, CreateFolder::No);
    // An empty name names the folder itself, as the joined path always did.
    std::string name = file_name.empty() ? "." : std::string(file_name);
    // O_NOFOLLOW: an entry that is a link is not read through. O_NONBLOCK:
    // a FIFO without a writer must not hang the open; it is refused after it.
    UniqueFd input(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!input)
        throw os_error(errno);
    std::string content;
    try {
        content = files::read_whole_file(input, docs_folder(working_dir) / name, HANDOFF_LIMIT);
    } catch (std::system_error const& failure) {
        throw os_error(failure.code());
    }
    if (!unicode::is_valid_utf8(content))
        throw Error("stream did not contain valid UTF-8");
    return content;
}

}
