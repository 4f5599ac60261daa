/*
 * Replaces a file so that readers see either the old content or the new. The bytes go to a fresh
 * file in the target's folder, and a rename then puts it in place. The order of write, fsync,
 * close and rename keeps unfinished content from appearing under the target's name.
 */
#include "atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "orvalt/error.hpp"
#include "orvalt/uuid.hpp"

namespace orvalt::veltis::detail {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        // -1 stands for a failed open or a descriptor already closed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;

    int get() const { return m_fd; }
    // Closing can report a failed write-back; the caller must hear of it.
    int close()
    {
        int result = ::close(m_fd);
        // Cleared even when closing failed, because the destructor must not close the same number
        // again.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

Error system_error(std::string what, std::filesystem::path const& path)
{
    return Error(what + " " + path.string() + ": " + std::error_code(errno, std::generic_category()).message());
}

void write_all(int fd, std::string_view content, std::filesystem::path const& path)
{
    while (!content.empty()) {
        // write may take only part of the content, so the loop goes on with the rest.
        auto written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw system_error("writing", path);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

}

std::filesystem::path temporary_name_for(std::filesystem::path const& target)
{
    auto name = target.filename().string() + ".tmp-" + Uuid::v4().to_string();
    return target.parent_path() / name;
}

void write_file_atomically(std::filesystem::path const& target, std::string_view content)
{
    auto temporary = temporary_name_for(target);
    // O_EXCL makes the call fail if the name already exists, so no other file's content is
    // overwritten.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        throw system_error("creating", temporary);
    try {
        write_all(fd.get(), content, temporary);
        if (::fsync(fd.get()) != 0)
            throw system_error("flushing", temporary);
        if (fd.close() != 0)
            throw system_error("closing", temporary);
        if (std::rename(temporary.c_str(), target.c_str()) != 0)
            throw system_error("renaming into place", target);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

}
