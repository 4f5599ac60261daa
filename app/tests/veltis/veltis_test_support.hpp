#pragma once

// What the context-service tests share: times from text, clearing the proxy
// variables, and the settings of a test.

#include <string>

#include <gtest/gtest.h>

#include "orvalt/settings/settings.hpp"
#include "orvalt/core/time_text.hpp"
#include "testkit/scoped_env.hpp"

namespace testkit {

inline orvalt::Instant at(std::string const& text)
{
    auto parsed = orvalt::time_text::parse(text);
    EXPECT_TRUE(parsed.value) << text << ": " << parsed.error;
    return parsed.value.value_or(orvalt::Instant {});
}

// Clears every proxy variable libcurl reads, for the scope of `environment`.
inline void clear_proxies(testkit::ScopedEnv& environment)
{
    for (char const* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
        environment.unset(name);
}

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
