// The JSON forms of a Session summary.

#include "orvalt/records/session.hpp"

#include "record_writer.hpp"

namespace orvalt::inline records {

namespace {

// The order of these calls is the key order of both JSON forms.
template<typename Fields>
void list_fields(Fields& fields, Session const& session)
{
    fields.text("id", session.id);
    fields.text("projectId", session.project_id);
    fields.text("startedAt", session.started_at);
    fields.optional_text("command", session.command);
    fields.optional_text("title", session.title);
    fields.optional_text("workingDir", session.working_dir);
    fields.count("atomCount", session.atom_count);
    fields.count("inputTokens", session.input_tokens);
    fields.count("outputTokens", session.output_tokens);
    fields.count("cacheReadTokens", session.cache_read_tokens);
    fields.count("cacheWriteTokens", session.cache_write_tokens);
    // An absent cost is written as null, not 0, so an unknown cost stays distinct from a free
    // session.
    fields.optional_number("totalCostUsd", session.total_cost_usd);
    fields.texts("attachments", session.attachments);
}

void append_session(std::string& out, Session const& session)
{
    TextFields fields(out);
    list_fields(fields, session);
    fields.finish();
}

}

std::string Session::to_json() const
{
    std::string out;
    append_session(out, *this);
    return out;
}

// take() moves the built value out of the sink, so it comes last and is called once.
json::Ordered Session::to_json_value() const
{
    ValueFields fields;
    list_fields(fields, *this);
    return fields.take();
}

std::string sessions_to_json(std::vector<Session> const& sessions)
{
    // A summary's fixed fields take a few hundred bytes; its attachment names,
    // which can be many, take their own length and their quotes and comma.
    std::size_t expected = 2;
    for (auto const& session : sessions) {
        // A reservation, not a limit: a long title or command only makes the string grow. One
        // session with the attachments "a.png" and "b.txt" reserves 2 + 512 + 8 + 8 = 530 bytes,
        // the 2 being the array's brackets.
        expected += 512;
        for (auto const& name : session.attachments)
            expected += name.size() + 3;
    }
    return records::write_array(sessions, append_session, expected);
}

}
