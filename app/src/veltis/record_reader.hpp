#pragma once

// Reading the service's records and the queue's entries from parsed JSON:
// unknown keys are ignored, a missing required key or a value of the wrong
// type throws Error with the reason, and null in an optional field is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvalt/core/json_text.hpp"
#include "orvalt/core/time_text.hpp"

namespace orvalt::veltis::detail {

void expect_object(json::Value const&, std::string_view what);
json::Value const& required(json::Value const& object, std::string_view key);
json::Value const& required_array(json::Value const& object, std::string_view key);
std::string required_text(json::Value const& object, std::string_view key);
std::optional<std::string> optional_text(json::Value const& object, std::string_view key);
std::string text_value(json::Value const&, std::string_view what);
// An integer from 0 to `max`; "3.0" and negative numbers are refused.
std::uint64_t required_unsigned(json::Value const& object, std::string_view key, std::uint64_t max);
Instant required_time(json::Value const& object, std::string_view key);

}
