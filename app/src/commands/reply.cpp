#include "orvalt/commands/reply.hpp"

namespace orvalt::commands {

Reply::Reply(Sink sink)
    : m_sink(std::make_unique<Sink>(std::move(sink)))
{
}

Reply::~Reply()
{
    // A body that forgot to answer, or a task that died before it could, must
    // still settle the page's call, and as a failure.
    if (m_sink)
        send(false, "internal error: the command ended without an answer");
}

void Reply::resolve(std::string answer_json)
{
    send(true, std::move(answer_json));
}

void Reply::reject(std::string error_text)
{
    send(false, std::move(error_text));
}

void Reply::send(bool ok, std::string text)
{
    if (!m_sink)
        return;
    auto sink = std::move(m_sink);
    (*sink)(ok, std::move(text));
}

}
