/*
 * Probes the service at a given URL with one GET under the health time limit and takes its
 * delivery as the verdict.
 */
#include "orvalt/veltis/health.hpp"

#include "orvalt/command_args.hpp"
#include "orvalt/veltis/client.hpp"

namespace orvalt::veltis {

bool check_veltis_health(std::string const& url)
{
    auto client = VeltisClient::build(url, HEALTH_TIMEOUT_SECS);
    return client.get(endpoint_url(url, HEALTH_PATH), ReadBody::No).delivered();
}

boost::asio::awaitable<std::string> check_veltis_health_command(commands::Services& services, json::Value args)
{
    auto url = CommandArgs("check_veltis_health", args).text("url");
    auto probe = [url = std::move(url)] { return check_veltis_health(url); };
    // The probe blocks, so it goes to run_blocking; it owns its copy of the URL.
    bool healthy = co_await services.app.runtime().run_blocking(std::move(probe));
    std::string answer = healthy ? "true" : "false";
    co_return answer;
}

}
