/*
 * Writes the usage figures as one compact JSON object, with the keys in alphabetical order and a
 * null cost when there is none.
 */
#include "orvalt/records/session_usage.hpp"

#include "record_writer.hpp"

namespace orvalt::inline records {

std::string SessionUsage::to_json() const
{
    std::string out;
    TextFields fields(out);
    fields.count("cacheReadTokens", cache_read_tokens);
    fields.count("cacheWriteTokens", cache_write_tokens);
    fields.count("inputTokens", input_tokens);
    fields.text("model", model);
    fields.count("outputTokens", output_tokens);
    fields.optional_number("totalCostUsd", total_cost_usd);
    // Adds the closing brace, so no field may follow.
    fields.finish();
    return out;
}

}
