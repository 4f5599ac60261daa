#pragma once

// Environment variables set for one scope: each `set` (or the constructor's
// one variable) changes a variable, unset when the value is nothing, and the
// destructor puts every old value back, the last change first, so that a
// variable set twice ends as it was before the first.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(std::string name, std::optional<std::string> const& value) { set(std::move(name), value); }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            apply(it->first, it->second);
    }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

    void set(std::string name, std::optional<std::string> const& value)
    {
        std::optional<std::string> old;
        if (auto const* current = std::getenv(name.c_str()))
            old = current;
        apply(name, value);
        m_saved.emplace_back(std::move(name), std::move(old));
    }
    void unset(std::string name) { set(std::move(name), std::nullopt); }

private:
    static void apply(std::string const& name, std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}
