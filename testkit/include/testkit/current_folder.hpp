#pragma once

// The process's current folder switched for one scope, for tests that show
// that a relative or empty name never reaches it; the old folder comes back
// in the destructor.

#include <filesystem>

namespace testkit {

class CurrentFolder {
public:
    explicit CurrentFolder(std::filesystem::path const& folder)
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }
    CurrentFolder(CurrentFolder const&) = delete;
    CurrentFolder& operator=(CurrentFolder const&) = delete;

private:
    std::filesystem::path m_old;
};

}
