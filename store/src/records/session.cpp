// The JSON forms of a Session summary.

#include "orvalt/records/session.hpp"

#include <cmath>

#include "record_writer.hpp"

namespace orvalt::inline records {

namespace {

void append_session(std::string& out, Session const& session)
{
    out += '{';
    records::append_key(out, "id", true);
    json::append_string(out, session.id);
    records::append_text(out, "projectId", session.project_id);
    records::append_text(out, "startedAt", session.started_at);
    records::append_optional_text(out, "command", session.command);
    records::append_optional_text(out, "title", session.title);
    records::append_optional_text(out, "workingDir", session.working_dir);
    records::append_unsigned(out, "atomCount", session.atom_count);
    records::append_unsigned(out, "inputTokens", session.input_tokens);
    records::append_unsigned(out, "outputTokens", session.output_tokens);
    records::append_unsigned(out, "cacheReadTokens", session.cache_read_tokens);
    records::append_unsigned(out, "cacheWriteTokens", session.cache_write_tokens);
    records::append_key(out, "totalCostUsd");
    // append_number writes null for a value that is not finite.
    if (session.total_cost_usd)
        json::append_number(out, *session.total_cost_usd);
    else
        out += "null";
    records::append_key(out, "attachments");
    out += '[';
    for (std::size_t i = 0; i < session.attachments.size(); ++i) {
        if (i > 0)
            out += ',';
        json::append_string(out, session.attachments[i]);
    }
    out += "]}";
}

}

std::string Session::to_json() const
{
    std::string out;
    append_session(out, *this);
    return out;
}

json::Ordered Session::to_json_value() const
{
    json::Ordered value = json::Ordered::object();
    value["id"] = id;
    value["projectId"] = project_id;
    value["startedAt"] = started_at;
    value["command"] = records::optional_text_value(command);
    value["title"] = records::optional_text_value(title);
    value["workingDir"] = records::optional_text_value(working_dir);
    value["atomCount"] = atom_count;
    value["inputTokens"] = input_tokens;
    value["outputTokens"] = output_tokens;
    value["cacheReadTokens"] = cache_read_tokens;
    value["cacheWriteTokens"] = cache_write_tokens;
    if (total_cost_usd && std::isfinite(*total_cost_usd))
        value["totalCostUsd"] = *total_cost_usd;
    else
        value["totalCostUsd"] = nullptr;
    value["attachments"] = json::Ordered::array();
    for (auto const& name : attachments)
        value["attachments"].push_back(name);
    return value;
}

std::string sessions_to_json(std::vector<Session> const& sessions)
{
    return records::write_array(sessions, append_session);
}

}
