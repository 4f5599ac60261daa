/*
 * Prepares the inputs for starting a program: argument and environment arrays, NUL checks and the
 * program's path. The environment is a vector of NAME=value strings, copied from this process and
 * then read or edited without touching environ.
 */
#include "orvalt/platform/child_start.hpp"

#include <system_error>
#include <utility>

#include "orvalt/core/path_search.hpp"

extern char** environ;

namespace orvalt::platform {

// The pointers lead into m_texts, so its strings must stay unchanged; the closing null ends the
// array for execve().
CStringArray::CStringArray(std::vector<std::string> texts)
    : m_texts(std::move(texts))
{
    m_pointers.reserve(m_texts.size() + 1);
    for (auto& text : m_texts)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Counts from 1: a NUL in arguments[1] gives 2.
std::optional<std::size_t> argument_with_nul(std::vector<std::string> const& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (has_nul(arguments[i]))
            return i + 1;
    }
    return std::nullopt;
}

std::vector<std::string> inherited_environment()
{
    std::vector<std::string> entries;
    // environ itself may be null, for instance after clearenv().
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

static bool names(std::string_view entry, std::string_view name)
{
    // Requiring '=' right after the name keeps PATH from matching PATHS=x.
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

std::optional<std::string> environment_value(std::vector<std::string> const& environment, std::string_view name)
{
    for (auto const& entry : environment) {
        if (names(entry, name))
            return entry.substr(name.size() + 1);
    }
    return std::nullopt;
}

void set_variable(std::vector<std::string>& environment, std::string_view name, std::string_view value)
{
    auto entry = std::string(name) + "=" + std::string(value);
    // Replaces the first match, the one environment_value() reads; later duplicates stay.
    for (auto& existing : environment) {
        if (names(existing, name)) {
            existing = std::move(entry);
            return;
        }
    }
    environment.push_back(std::move(entry));
}

std::optional<std::filesystem::path> search_program(std::string_view name, std::optional<std::string_view> path_variable)
{
    // The default applies when the variable is absent; an empty value is passed on as it is.
    return core::find_in_path(name, path_variable.value_or(core::DEFAULT_SEARCH_PATH));
}

std::string system_error_text(int error_number)
{
    // The category's message is strerror's text, made thread-safely.
    return std::system_category().message(error_number);
}

}
