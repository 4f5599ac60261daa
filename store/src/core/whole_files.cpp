#include "orvalt/core/whole_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "orvalt/core/atomic_file.hpp"
#include "orvalt/core/unique_fd.hpp"

namespace orvalt::inline core::files {

namespace {

using core::UniqueFd;

[[noreturn]] void throw_error(int error_number, std::string const& what, std::filesystem::path const& path)
{
    throw std::system_error(error_number, std::generic_category(), what + " " + path.string());
}

[[noreturn]] void throw_errno(std::string const& what, std::filesystem::path const& path)
{
    throw_error(errno, what, path);
}

void write_sync_close(UniqueFd& file, std::string_view text, std::filesystem::path const& path)
{
    while (!text.empty()) {
        auto written = ::write(file.get(), text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("write", path);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(file.get()) != 0)
        throw_errno("fsync", path);
    if (!file.close_checked())
        throw_errno("close", path);
}

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
// that may never come. O_NOCTTY: a terminal must not become ours.
UniqueFd open_without_blocking(std::filesystem::path const& path)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file)
        throw_errno("open", path);
    return file;
}

// Only a regular file has an end to read to: a device such as /dev/zero
// never ends, and a FIFO or a socket ends when its writer says so.
std::size_t regular_file_size(int fd, std::filesystem::path const& path, std::size_t limit)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        throw_errno("fstat", path);
    if (S_ISDIR(status.st_mode))
        throw_error(EISDIR, "read", path);
    if (!S_ISREG(status.st_mode))
        throw_error(EINVAL, "read (not a regular file)", path);
    if (static_cast<std::uintmax_t>(status.st_size) > limit)
        throw_error(EFBIG, "read", path);
    return static_cast<std::size_t>(status.st_size);
}

}

std::string read_whole_file(std::filesystem::path const& path, std::size_t limit)
{
    return read_whole_file(open_without_blocking(path), path, limit);
}

std::string read_whole_file(UniqueFd const& file, std::filesystem::path const& path, std::size_t limit)
{
    auto size = regular_file_size(file.get(), path, limit);
    std::string content;
    content.reserve(size);
    char buffer[65536];
    while (true) {
        auto count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("read", path);
        }
        if (count == 0)
            return content;
        // The file may grow while it is read.
        if (content.size() + static_cast<std::size_t>(count) > limit)
            throw_error(EFBIG, "read", path);
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

void replace_file(std::filesystem::path const& path, std::string_view text, core::FileAccess access)
{
    auto file = core::AtomicFile::create(path, access);
    file.write(text);
    file.commit();
}

Created create_new_file(std::filesystem::path const& path, std::string_view text)
{
    // O_EXCL makes "does it exist" and "create it" one step, so a file the
    // user made in between is never overwritten.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) {
        if (errno == EEXIST)
            return Created::AlreadyThere;
        throw_errno("open", path);
    }
    try {
        write_sync_close(file, text, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return Created::Yes;
}

}
