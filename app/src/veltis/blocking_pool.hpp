#pragma once

// Running a blocking call on the runtime's blocking pool from a coroutine.
//
// This is Runtime::run_blocking without its capturing coroutine lambda:
// g++ 12 destroys the captures of such a lambda twice when it is handed to
// co_spawn, which frees a captured string twice. A coroutine function that
// takes the body as a parameter does not have the fault. Callers still pass
// a named body, not a temporary of the co_await expression, for the same
// compiler's sake.

#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/runtime/runtime.hpp"

namespace orvalt::veltis::detail {

template<typename Body>
boost::asio::awaitable<std::invoke_result_t<Body>> invoke_body(Body body)
{
    co_return body();
}

template<typename Body>
boost::asio::awaitable<std::invoke_result_t<Body>> on_blocking_pool(runtime::Runtime& runtime, Body body)
{
    co_return co_await boost::asio::co_spawn(runtime.blocking(), invoke_body(std::move(body)), boost::asio::use_awaitable);
}

}
