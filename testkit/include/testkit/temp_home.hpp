#pragma once

// A temporary home folder for one test: HOME (and USERPROFILE) point at a
// fresh folder for the fixture's lifetime, and both are restored and the
// folder removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace testkit {

class TempHome {
public:
    TempHome()
    {
        std::random_device rd;
        auto name = "orvalt-test-" + std::to_string(rd()) + "-" + std::to_string(rd());
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(m_path);
        m_old_home = read("HOME");
        m_old_profile = read("USERPROFILE");
        ::setenv("HOME", m_path.c_str(), 1);
        ::unsetenv("USERPROFILE");
    }
    ~TempHome()
    {
        restore("HOME", m_old_home);
        restore("USERPROFILE", m_old_profile);
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempHome(TempHome const&) = delete;
    TempHome& operator=(TempHome const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path data_dir() const { return m_path / ".orvalt"; }

private:
    static std::optional<std::string> read(char const* name)
    {
        if (auto const* v = std::getenv(name))
            return std::string(v);
        return std::nullopt;
    }
    static void restore(char const* name, std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::filesystem::path m_path;
    std::optional<std::string> m_old_home;
    std::optional<std::string> m_old_profile;
};

}
