#pragma once

// The command check_veltis_health: whether the context service at a base
// URL answers its health probe.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/commands/services.hpp"
#include "orvalt/json_text.hpp"

namespace orvalt::veltis {

// Fixed, whatever the settings say.
inline constexpr std::uint64_t HEALTH_TIMEOUT_SECS = 3;

// GET "{url}/health": true for a 2xx status, false for every other status
// and every failure (bad URL, no connection, TLS, time-out). Blocks for at
// most 3 seconds.
bool check_veltis_health(std::string const& url);

// The dispatcher's task body: reads the required text `url` (throwing
// InvalidArgs before anything is sent) and answers "true" or "false", the
// request running on the blocking pool.
boost::asio::awaitable<std::string> check_veltis_health_command(commands::Services&, json::Value args);

}
