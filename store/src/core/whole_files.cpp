#include "orvalt/core/whole_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orvalt::inline core::files {

namespace {

[[noreturn]] void throw_errno(std::string const& what, std::filesystem::path const& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Owns a descriptor; closing is checked by close_checked() where it matters.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;

    int fd() const { return m_fd; }
    // close() can report a delayed write error (NFS, full disk), so its
    // result counts for the files we keep.
    bool close_checked()
    {
        int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0;
    }

private:
    int m_fd { -1 };
};

void write_all(int fd, std::string_view text, std::filesystem::path const& path)
{
    while (!text.empty()) {
        auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("write", path);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void write_sync_close(Descriptor& file, std::string_view text, std::filesystem::path const& path)
{
    write_all(file.fd(), text, path);
    if (::fsync(file.fd()) != 0)
        throw_errno("fsync", path);
    if (!file.close_checked())
        throw_errno("close", path);
}

// Best effort: makes the rename itself durable. A folder that cannot be
// synced does not undo a file that is already complete in place.
void sync_folder(std::filesystem::path const& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}

std::string read_whole_file(std::filesystem::path const& path)
{
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0)
        throw_errno("open", path);
    std::string content;
    char buffer[65536];
    while (true) {
        auto count = ::read(file.fd(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw_errno("read", path);
        }
        if (count == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

void replace_file(std::filesystem::path const& path, std::string_view text)
{
    auto pattern = path.string() + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
    if (file.fd() < 0)
        throw_errno("mkstemp", pattern);
    std::filesystem::path temporary(name.data());

    try {
        write_sync_close(file, text, temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            throw_errno("rename to", path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    sync_folder(path.parent_path());
}

Created create_new_file(std::filesystem::path const& path, std::string_view text)
{
    // O_EXCL makes "does it exist" and "create it" one step, so a file the
    // user made in between is never overwritten.
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.fd() < 0) {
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
