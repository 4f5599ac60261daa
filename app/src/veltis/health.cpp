/*
 * Asks the service's health path and reports whether the request counts as delivered; the
 * coroutine form runs the same blocking check through the runtime and awaits its result.
 */
#include "orvalt/veltis/health.hpp"

#include "orvalt/core/command_args.hpp"
#include "orvalt/veltis/client.hpp"

namespace orvalt::veltis {

bool check_veltis_health(std::string const& url)
{
    auto client = VeltisClient::build(url, HEALTH_TIMEOUT_SECS);
    return client.get(endpoint_url(url, HEALTH_PATH), ReadBody::No).delivered();
}

boost::asio::awaitable<bool> check_veltis_health(runtime::Runtime& runtime, std::string url)
{
    auto probe = [url = std::move(url)] { return check_veltis_health(url); };
    bool healthy = co_await runtime.run_blocking(std::move(probe));
    co_return healthy;
}

}
