/*
 * Command bodies read their arguments, await a probe with the app's runtime and answer its result
 * as JSON text; both usage overloads share one argument reader, so they accept the same input.
 */
#include "probe_commands.hpp"

#include "command_bodies.hpp"
#include "orvalt/core/command_args.hpp"
#include "orvalt/usage/get_claude_usage.hpp"
#include "orvalt/veltis/health.hpp"

namespace orvalt::commands {

namespace {

usage::UsageRequest read_usage_request(CommandArgs const& args)
{
    auto binary = args.optional_text("binary");
    auto config_dir = args.optional_text("configDir");
    return { std::move(binary), std::move(config_dir) };
}

}

json::Value get_claude_usage(CommandArgs const& args, usage::ProbeTiming const& timing)
{
    return usage::get_claude_usage(read_usage_request(args), timing);
}

boost::asio::awaitable<json::Value> get_claude_usage(runtime::Runtime& runtime, CommandArgs args, usage::ProbeTiming timing)
{
    auto request = read_usage_request(args);
    co_return co_await usage::get_claude_usage(runtime, std::move(request), timing);
}

namespace bodies {

Task get_claude_usage(Services& s, CommandArgs args)
{
    // The qualifier reaches the outer overloads instead of this function, and the runtime argument
    // selects the awaitable one; timing keeps its default.
    co_return json::write_compact(co_await commands::get_claude_usage(s.app.runtime(), std::move(args)));
}

Task check_veltis_health(Services& services, CommandArgs args)
{
    auto url = args.text("url");
    bool healthy = co_await veltis::check_veltis_health(services.app.runtime(), std::move(url));
    // An unhealthy service is a normal answer, false, not a failed command.
    std::string answer = healthy ? "true" : "false";
    co_return answer;
}

}

}
