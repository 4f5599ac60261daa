#pragma once

// Fixed instants and ids for record tests: the writers must be driven with
// known values, never with the clock or the random source.

#include <chrono>
#include <string_view>
#include <variant>

#include "orvalt/core/time_text.hpp"
#include "orvalt/core/uuid.hpp"

namespace orvalt::test {

// 2025-03-04T05:06:07 UTC plus `nanoseconds`.
inline Instant march_fourth(long long nanoseconds = 0)
{
    using namespace std::chrono;
    return sys_days { year { 2025 } / 3 / 4 } + hours { 5 } + minutes { 6 } + seconds { 7 } + std::chrono::nanoseconds { nanoseconds };
}

inline Uuid uuid(std::string_view text)
{
    return std::get<Uuid>(Uuid::parse(text));
}

constexpr std::string_view ATOM_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view SESSION_ID = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

}
