#include "orvalt/usage/get_claude_usage.hpp"

#include "orvalt/command_args.hpp"
#include "orvalt/error.hpp"
#include "orvalt/settings/claude_binary.hpp"

namespace orvalt::usage {

namespace {

struct ProbeArguments {
    std::string binary;
    std::optional<std::string> config_dir;
};

// A given `binary` is used as it is, the empty text included: the launcher's
// failure then is the answer, as for any other unusable path.
ProbeArguments read_arguments(json::Value const& args)
{
    CommandArgs reader(GET_CLAUDE_USAGE, args);
    auto binary = reader.optional_text("binary");
    auto config_dir = reader.optional_text("configDir");
    if (!binary)
        binary = settings::find_claude_binary();
    if (!binary)
        throw Error("claude binary not found");
    return { std::move(*binary), std::move(config_dir) };
}

}

json::Value get_claude_usage(json::Value const& args, ProbeTiming const& timing)
{
    auto arguments = read_arguments(args);
    return to_json(run_usage_probe(std::move(arguments.binary), std::move(arguments.config_dir), timing));
}

boost::asio::awaitable<json::Value> get_claude_usage(Runtime& runtime, json::Value args, ProbeTiming timing)
{
    auto arguments = read_arguments(args);
    auto probe = [arguments = std::move(arguments), timing]() mutable {
        return to_json(run_usage_probe(std::move(arguments.binary), std::move(arguments.config_dir), timing));
    };
    co_return co_await runtime.run_blocking(std::move(probe));
}

}
