#pragma once

// What a test can see of this process's children, threads and descriptors,
// to show that nothing was left behind.

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <sys/types.h>
#include <sys/wait.h>

namespace orvalt::test {

// True when this process has no child at all, not even an unreaped one.
inline bool no_child_left()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

inline bool process_gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

inline std::size_t count_entries(std::filesystem::path const& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

inline std::size_t thread_count() { return count_entries("/proc/self/task"); }
inline std::size_t descriptor_count() { return count_entries("/proc/self/fd"); }

}
