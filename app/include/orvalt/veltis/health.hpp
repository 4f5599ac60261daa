#pragma once

// Whether the context service at a base URL answers its health probe.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/runtime/runtime.hpp"

namespace orvalt::veltis {

// Fixed, whatever the settings say.
inline constexpr std::uint64_t HEALTH_TIMEOUT_SECS = 3;

// GET "{url}/health": true for a 2xx status, false for every other status
// and every failure (bad URL, no connection, TLS, time-out). Blocks for at
// most 3 seconds.
bool check_veltis_health(std::string const& url);

// The same probe run on the runtime's blocking pool.
boost::asio::awaitable<bool> check_veltis_health(runtime::Runtime& runtime, std::string url);

}
