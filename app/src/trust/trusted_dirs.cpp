#include "orvalt/trust/trusted_dirs.hpp"

#include <system_error>

#include "orvalt/core/home_folder.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/whole_files.hpp"

namespace orvalt::trust {

namespace {

std::optional<std::unordered_set<std::string>> parse_file(std::string const& text)
{
    // The strict reader refuses a byte-order mark, trailing text and invalid
    // UTF-8, all of which make the file unreadable.
    auto read = json::read(text);
    if (!read || !read.value->is_array())
        return std::nullopt;
    std::unordered_set<std::string> folders;
    for (auto const& element : *read.value) {
        if (!element.is_string())
            return std::nullopt;
        folders.insert(element.get<std::string>());
    }
    return folders;
}

std::unordered_set<std::string> read_file()
{
    auto path = trusted_dirs_path();
    if (!path)
        return {};
    std::string text;
    try {
        text = files::read_whole_file(*path);
    } catch (std::system_error const&) {
        return {};
    }
    return parse_file(text).value_or(std::unordered_set<std::string> {});
}

}

std::optional<std::filesystem::path> trusted_dirs_path()
{
    // USERPROFILE first, unlike the store, which takes HOME first.
    auto home = core::home_folder(core::HomeOrder::UserProfileFirst);
    if (!home)
        return std::nullopt;
    return *home / ".orvalt" / "trusted_dirs.json";
}

std::shared_ptr<TrustedDirs> TrustedDirs::load()
{
    return std::shared_ptr<TrustedDirs>(new TrustedDirs(read_file()));
}

std::vector<std::string> TrustedDirs::list() const
{
    std::lock_guard guard(m_mutex);
    if (m_broken)
        return {};
    return { m_folders.begin(), m_folders.end() };
}

bool TrustedDirs::is_trusted(std::string const& folder) const
{
    std::lock_guard guard(m_mutex);
    return !m_broken && m_folders.contains(folder);
}

template<typename Change>
void TrustedDirs::change_and_write(Change&& change)
{
    std::lock_guard guard(m_mutex);
    if (m_broken)
        return;
    try {
        change();
        write_file();
    } catch (...) {
        // Only an allocation can fail here; the set may be half-changed and
        // is given up for the rest of the process, as a poisoned lock is.
        m_broken = true;
    }
}

void TrustedDirs::add(std::string folder)
{
    change_and_write([&] { m_folders.insert(std::move(folder)); });
}

void TrustedDirs::remove(std::string const& folder)
{
    change_and_write([&] { m_folders.erase(folder); });
}

void TrustedDirs::write_file() const
{
    auto path = trusted_dirs_path();
    if (!path)
        return;
    std::string content = "[";
    bool first = true;
    for (auto const& folder : m_folders) {
        if (!first)
            content += ',';
        first = false;
        json::append_string(content, folder);
    }
    content += ']';
    try {
        // Written beside the file and renamed into place, so a failed write
        // leaves the old content whole; the failure itself stays silent.
        files::replace_file(*path, content);
    } catch (std::exception const&) {
    }
}

}
