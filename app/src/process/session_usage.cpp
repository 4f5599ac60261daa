/*
 * Parses a line as JSON, finds the usage object where the line's type keeps it, and copies its
 * figures into a SessionUsage, with unusable counts read as 0.
 */
#include "session_usage.hpp"

#include "orvalt/core/json_text.hpp"

namespace orvalt::process {

namespace {

std::uint64_t token_count(json::Value const& usage, char const* key)
{
    auto it = usage.find(key);
    if (it == usage.end())
        return 0;
    // A float (1e3, 5.0, anything past the u64 range) is no count.
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    // Reached for integers not held as unsigned. Without the sign check, -5 would wrap to 2^64 - 5
    // in the cast; it gives 0 instead.
    if (it->is_number_integer()) {
        auto value = it->get<std::int64_t>();
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    return 0;
}

}

std::optional<SessionUsage> read_session_usage(std::string_view line)
{
    auto read = json::read(line);
    if (!read || !read.value->is_object())
        return std::nullopt;
    auto const& event = *read.value;
    auto type = event.find("type");
    if (type == event.end() || !type->is_string())
        return std::nullopt;

    // Both point into `read`, so they are good only while it lives; null means not found.
    json::Value const* usage = nullptr;
    json::Value const* model = nullptr;
    if (*type == "assistant") {
        auto message = event.find("message");
        if (message == event.end() || !message->is_object())
            return std::nullopt;
        if (auto it = message->find("usage"); it != message->end())
            usage = &*it;
        if (auto it = message->find("model"); it != message->end() && it->is_string())
            model = &*it;
    } else if (*type == "result") {
        if (auto it = event.find("usage"); it != event.end())
            usage = &*it;
    } else {
        return std::nullopt;
    }
    // Catches a missing usage as well as a null or an array. An empty object passes and yields a
    // result with four zero counts.
    if (!usage || !usage->is_object())
        return std::nullopt;

    SessionUsage result;
    result.input_tokens = token_count(*usage, "input_tokens");
    result.output_tokens = token_count(*usage, "output_tokens");
    result.cache_read_tokens = token_count(*usage, "cache_read_input_tokens");
    result.cache_write_tokens = token_count(*usage, "cache_creation_input_tokens");
    if (model)
        result.model = model->get<std::string>();
    // Looked up on the event itself, whichever type it has; a whole number such as 2 is accepted
    // too.
    if (auto cost = event.find("total_cost_usd"); cost != event.end() && cost->is_number())
        result.total_cost_usd = cost->get<double>();
    return result;
}

}
