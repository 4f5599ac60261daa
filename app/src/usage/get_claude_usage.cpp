/*
 * Finds the agent's program, runs the usage probe on it and returns the report as JSON. One
 * overload blocks its caller for the whole probe; the other is a coroutine that hands the same
 * work to run_blocking.
 */
#include "orvalt/usage/get_claude_usage.hpp"

#include "orvalt/core/error.hpp"
#include "orvalt/settings/claude_binary.hpp"

namespace orvalt::usage {

namespace {

struct ProbeArguments {
    std::string binary;
    std::optional<std::string> config_dir;
};

ProbeArguments locate_agent(UsageRequest request)
{
    auto binary = std::move(request.binary);
    auto config_dir = std::move(request.config_dir);
    // A binary named in the request wins; the search runs only when none is given, and finding
    // nothing throws before any probe starts.
    if (!binary)
        binary = settings::find_claude_binary();
    if (!binary)
        throw Error("claude binary not found");
    return { std::move(*binary), std::move(config_dir) };
}

}

json::Value get_claude_usage(UsageRequest request, ProbeTiming const& timing)
{
    auto arguments = locate_agent(std::move(request));
    return to_json(run_usage_probe(std::move(arguments.binary), std::move(arguments.config_dir), timing));
}

boost::asio::awaitable<json::Value> get_claude_usage(runtime::Runtime& runtime, UsageRequest request, ProbeTiming timing)
{
    auto arguments = locate_agent(std::move(request));
    auto probe = [arguments = std::move(arguments), timing]() mutable {
        return to_json(run_usage_probe(std::move(arguments.binary), std::move(arguments.config_dir), timing));
    };
    co_return co_await runtime.run_blocking(std::move(probe));
}

}
