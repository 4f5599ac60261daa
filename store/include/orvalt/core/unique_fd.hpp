#pragma once

// The owner of one file descriptor: closes it when it goes away. And the
// owner of a folder being read entry by entry, which owns its descriptor.

#include <memory>
#include <utility>

#include <dirent.h>
#include <unistd.h>

namespace orvalt::inline core {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    int release() { return std::exchange(m_fd, -1); }
    // Closes now and answers whether close() succeeded: it can report a
    // delayed write error (NFS, a full disk), which counts for a file that
    // is kept.
    bool close_checked() { return m_fd < 0 || ::close(release()) == 0; }
    // A failed close() is not reported: the descriptor is gone either way.
    // Where a write through it must be known to have landed, close_checked()
    // comes first.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
using FolderListing = std::unique_ptr<DIR, CloseListing>;

// Takes the open folder `folder` over to read its entries (readdir), from
// where its descriptor stands. Null, the descriptor closed, when it cannot.
inline FolderListing list_entries(UniqueFd folder)
{
    FolderListing listing(folder ? ::fdopendir(folder.get()) : nullptr);
    if (listing)
        folder.release();
    return listing;
}

}
