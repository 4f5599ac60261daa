#include "host_emitter.hpp"

#include <webkit2/webkit2.h>

#include <cstring>

#include "bridge_script.hpp"
#include "page_text.hpp"

namespace orvalt::host {

bool is_app_uri(char const* uri)
{
    if (!uri)
        return false;
    auto const origin_length = std::strlen(APP_ORIGIN);
    return std::strncmp(uri, APP_ORIGIN, origin_length) == 0 && (uri[origin_length] == '\0' || uri[origin_length] == '/');
}

void HostEmitter::emit(std::string name, std::string payload_json, std::optional<std::string> session_id)
{
    m_queue.post([this, name = std::move(name), payload = std::move(payload_json), session = std::move(session_id)]() mutable {
        deliver(std::move(name), std::move(payload), std::move(session));
    });
}

void HostEmitter::deliver(std::string name, std::string payload_json, std::optional<std::string> session_id)
{
    if (!m_view || !is_app_uri(webkit_web_view_get_uri(m_view)))
        return;
    // The name, the payload and the session travel as arguments of the
    // function, never as script text made from data. An event of no run is
    // dispatched without a session, so its envelope has none.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(page_text(std::move(name)).c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(page_text(std::move(payload_json)).c_str()));
    char const* body = "if (window.__ORVALT_HOST__) window.__ORVALT_HOST__.dispatch(name, payload);";
    if (session_id) {
        g_variant_builder_add(&builder, "{sv}", "sessionId", g_variant_new_string(page_text(std::move(*session_id)).c_str()));
        body = "if (window.__ORVALT_HOST__) window.__ORVALT_HOST__.dispatch(name, payload, sessionId);";
    }
    // The call only borrows its arguments: it never sinks a floating variant,
    // so unless we own the dictionary and drop it here, every event sent to
    // the page stays in memory for the life of the window.
    g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
    webkit_web_view_call_async_javascript_function(m_view, body, -1, arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}
