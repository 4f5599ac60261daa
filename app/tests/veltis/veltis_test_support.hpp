#pragma once

// What the context-service tests share: an emitter that records, times from
// text, a guard for the proxy variables, and the settings of a test.

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orvalt/runtime/emitter.hpp"
#include "orvalt/settings/settings.hpp"
#include "orvalt/core/time_text.hpp"

namespace veltis_test {

class RecordingEmitter final : public orvalt::runtime::EventEmitter {
public:
    void emit(std::string name, std::string payload_json, std::optional<std::string> session_id) override
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::move(name), std::move(payload_json));
        m_session_ids.push_back(std::move(session_id));
    }
    std::vector<std::pair<std::string, std::string>> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The session each event named, by the index of the event.
    std::vector<std::optional<std::string>> session_ids() const
    {
        std::lock_guard lock(m_mutex);
        return m_session_ids;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_events;
    std::vector<std::optional<std::string>> m_session_ids;
};

inline orvalt::Instant at(std::string const& text)
{
    auto parsed = orvalt::time_text::parse(text);
    EXPECT_TRUE(parsed.value) << text << ": " << parsed.error;
    return parsed.value.value_or(orvalt::Instant {});
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
public:
    EnvironmentGuard() = default;
    EnvironmentGuard(EnvironmentGuard const&) = delete;
    EnvironmentGuard& operator=(EnvironmentGuard const&) = delete;
    ~EnvironmentGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    void set(std::string const& name, std::optional<std::string> const& value)
    {
        auto const* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // Every proxy variable libcurl reads, cleared.
    void clear_proxies()
    {
        for (char const* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                 "no_proxy", "NO_PROXY" })
            set(name, std::nullopt);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Writes settings.json of the current home with the service switched on.
inline void save_veltis_settings(std::string const& url, std::uint64_t timeout_secs, bool enabled = true)
{
    auto settings = orvalt::settings::Settings::defaults();
    settings.veltis_enabled = enabled;
    settings.veltis_url = url;
    settings.veltis_timeout_secs = timeout_secs;
    orvalt::settings::save_settings(settings);
}

}
