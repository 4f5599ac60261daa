/*
 * Passes named events with JSON payloads on to m_events; debug text is first encoded as a JSON
 * string.
 */
#include "orvalt/runtime/app.hpp"

#include "orvalt/json_text.hpp"

namespace orvalt {

void AppHandle::emit(std::string name, std::string payload_json) const
{
    m_events->emit(std::move(name), std::move(payload_json));
}

void AppHandle::debug(std::string_view text) const
{
    std::string payload;
    payload.reserve(text.size() + 2);
    json::append_string(payload, text);
    m_events->emit("session:debug", std::move(payload));
}

}
