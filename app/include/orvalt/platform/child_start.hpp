#pragma once

// What every start of a child program prepares before anything is started,
// whichever way it is then started (posix_spawn for the agent, fork and exec
// for a program in a pseudo-terminal): the argument and environment vectors
// as execve takes them, the NUL checks, the PATH search and the system's
// text for a failure.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalt::platform {

// Texts and the NULL-terminated pointer array execve takes for them. Built
// before a child is started: after fork() the child must not allocate. The
// pointers stay valid while the object lives, also when it is moved.
class CStringArray {
public:
    explicit CStringArray(std::vector<std::string> texts);
    CStringArray(CStringArray&&) = default;
    CStringArray& operator=(CStringArray&&) = default;
    CStringArray(CStringArray const&) = delete;
    CStringArray& operator=(CStringArray const&) = delete;

    char* const* get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_pointers;
};

// execve takes C strings: a NUL inside a text would silently cut it short,
// so a start refuses it instead.
bool has_nul(std::string_view);
// The 1-based number of the first argument holding a NUL byte.
std::optional<std::size_t> argument_with_nul(std::vector<std::string> const& arguments);

// This process's environment as "NAME=value" entries.
std::vector<std::string> inherited_environment();
// The value of `name` among "NAME=value" entries.
std::optional<std::string> environment_value(std::vector<std::string> const& environment, std::string_view name);
// Replaces the entry for `name`, or appends one.
void set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value);

// Where a bare program name is started from: the search of
// core::find_in_path over `path_variable`, or over the usual folders when
// there is no PATH. Never the current folder. A name is looked up here
// rather than by execvp() in the child, so that "not found" is known before
// anything is started.
std::optional<std::filesystem::path> search_program(std::string_view name, std::optional<std::string_view> path_variable);

// strerror's text for `error_number`, safe to call from any thread.
std::string system_error_text(int error_number);

}
