#pragma once

// A temporary home folder for one test: HOME (and USERPROFILE) point at a
// fresh folder for the fixture's lifetime, and both are restored and the
// folder removed afterwards.

#include <filesystem>
#include <random>
#include <string>

#include "testkit/scoped_env.hpp"

namespace testkit {

class TempHome {
public:
    TempHome()
    {
        std::random_device rd;
        auto name = "orvalt-test-" + std::to_string(rd()) + "-" + std::to_string(rd());
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(m_path);
        m_environment.set("HOME", m_path.string());
        m_environment.unset("USERPROFILE");
    }
    ~TempHome()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempHome(TempHome const&) = delete;
    TempHome& operator=(TempHome const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path data_dir() const { return m_path / ".orvalt"; }

private:
    std::filesystem::path m_path;
    ScopedEnv m_environment;
};

}
