#include "web_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge_script.hpp"
#include "drop_handler.hpp"
#include "embedded_assets.hpp"
#include "gobject_ptr.hpp"
#include "pending_reply.hpp"
#include "orvalt/core/json_text.hpp"
#include <filesystem>
#include <string_view>

namespace orvalt::host {

struct WebHost::State {
    WebHostOptions options;
    commands::Dispatcher& dispatcher;
    HostEmitter& emitter;
    MainQueue& queue;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> content;
    GObjectPtr<GtkWidget> view; // sunk here; its window adds a reference of its own
    GtkWindow* window { nullptr };
};

namespace {

// Whether the machine has a GPU that WebKit can render with: a DRM render
// node. Without one WebKit still composites, through a software OpenGL, and
// then every frame that changes anything costs several times what painting
// the page on the CPU costs; a session streaming in twenty batches a second
// turns that into a stutter.
bool has_render_node()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (std::string_view(entry.path().filename().native()).starts_with("renderD"))
            return true;
    }
    return false;
}

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// WebKit's end of one page call, which we may answer later, after other
// calls. It holds JavaScriptCore objects, so it is made, used and dropped on
// the window thread only.
class ScriptReplyChannel {
public:
    ScriptReplyChannel(JSCValue* message, WebKitScriptMessageReply* reply)
        : m_context(GObjectPtr<JSCContext>::retain(jsc_value_get_context(message)))
        , m_reply(webkit_script_message_reply_ref(reply))
    {
    }

    void send(bool ok, std::string const& text)
    {
        if (ok) {
            auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(m_context.get(), text.c_str()));
            webkit_script_message_reply_return_value(m_reply.get(), value.get());
        } else {
            webkit_script_message_reply_return_error_message(m_reply.get(), text.c_str());
        }
    }

private:
    // Released in reverse order: the reply before the context it answers in.
    GObjectPtr<JSCContext> m_context;
    std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref> m_reply;
};

using ScriptReply = PendingReply<ScriptReplyChannel>;

std::string message_text(JSCValue* message)
{
    if (!jsc_value_is_string(message))
        return {};
    g_autofree char* text = jsc_value_to_string(message);
    return text ? std::string(text) : std::string();
}

bool from_our_page(WebKitWebView* view)
{
    return is_app_uri(webkit_web_view_get_uri(view));
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& state = *static_cast<WebHost::State*>(data);
    ScriptReply pending(ScriptReplyChannel(message, reply));
    if (!from_our_page(WEBKIT_WEB_VIEW(state.view.get()))) {
        pending.answer(false, "the bridge serves only the application's own page");
        return TRUE;
    }
    auto call = json::read(message_text(message));
    if (!call || !call.value->is_object() || !call.value->contains("cmd") || !(*call.value)["cmd"].is_string()) {
        pending.answer(false, "malformed command call");
        return TRUE;
    }
    // The command may answer on any thread. Its sink hands the one owner of
    // the pending reply on to the main queue, so the reply is answered and
    // released on the window thread, never where the command ran.
    MainQueue* queue = &state.queue;
    commands::Reply answer([pending = std::make_shared<ScriptReply>(std::move(pending)), queue](bool ok, std::string text) mutable {
        queue->post([pending = std::move(pending), ok, text = std::move(text)] { pending->answer(ok, text); });
    });
    auto name = (*call.value)["cmd"].get<std::string>();
    json::Value args = call.value->contains("args") ? std::move((*call.value)["args"]) : json::Value::object();
    state.dispatcher.handle(name, std::move(args), std::move(answer));
    return TRUE;
}

// The shell operations the page may use besides events, which live in the
// page adapter. Everything else is refused.
gboolean on_shell(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& state = *static_cast<WebHost::State*>(data);
    ScriptReply pending(ScriptReplyChannel(message, reply));
    auto answer = [&](bool ok, std::string const& text) { pending.answer(ok, text); };
    if (!from_our_page(WEBKIT_WEB_VIEW(state.view.get()))) {
        answer(false, "the bridge serves only the application's own page");
        return TRUE;
    }
    auto call = json::read(message_text(message));
    if (!call || !call.value->is_object() || !(*call.value)["op"].is_string()) {
        answer(false, "malformed shell call");
        return TRUE;
    }
    auto op = (*call.value)["op"].get<std::string>();
    auto const& args = (*call.value)["args"];
    if (op == "window.setTitle" && args.is_object() && args.contains("title") && args["title"].is_string()) {
        if (state.window)
            gtk_window_set_title(state.window, args["title"].get<std::string>().c_str());
        answer(true, "null");
    } else {
        answer(false, "shell operation not allowed: " + op);
    }
    return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer)
{
    auto const* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_uri(uri)) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    try {
        auto asset = serve_asset(webkit_uri_scheme_request_get_path(request));
        auto size = static_cast<gint64>(asset.body.size());
        g_autoptr(GBytes) bytes = g_bytes_new(asset.body.data(), asset.body.size());
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
        webkit_uri_scheme_response_set_content_type(response.get(), asset.content_type.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    } catch (std::exception const& e) {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
    }
}

// Navigation stays on our own origin; links leave only through open_url.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_app_uri(uri) || (uri && g_str_equal(uri, "about:blank")))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && from_our_page(view))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void on_initialize_notification_permissions(WebKitWebContext* context, gpointer)
{
    g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(APP_PAGE_URI);
    // The list only borrows the origin.
    g_autoptr(GList) allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data)
{
    auto& state = *static_cast<WebHost::State*>(data);
    auto* title = webkit_notification_get_title(notification);
    auto* body = webkit_notification_get_body(notification);
    auto shown = GObjectPtr<GNotification>::adopt(g_notification_new(title ? title : ""));
    if (body && *body) {
        // The body can carry the agent's error text; servers that read markup
        // must see it as plain text.
        g_autofree char* escaped = g_markup_escape_text(body, -1);
        g_notification_set_body(shown.get(), escaped);
    }
    g_application_send_notification(G_APPLICATION(state.options.application), nullptr, shown.get());
    webkit_notification_close(notification);
    return TRUE;
}

// Only a WebDriver session may close the window through the view, the way
// a user closes it; the page's own window.close() stays without effect.
void on_automation_close(WebKitWebView*, gpointer data)
{
    auto& state = *static_cast<WebHost::State*>(data);
    if (state.window)
        gtk_window_close(state.window);
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<WebHost::State*>(data)->view.get();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Orvalt Maresque");
    webkit_application_info_set_version(info, 1, 1, 1);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}

std::unique_ptr<WebHost> WebHost::create(WebHostOptions options, commands::Dispatcher& dispatcher, HostEmitter& emitter, MainQueue& queue)
{
    return std::unique_ptr<WebHost>(new WebHost(std::move(options), dispatcher, emitter, queue));
}

WebHost::WebHost(WebHostOptions options, commands::Dispatcher& dispatcher, HostEmitter& emitter, MainQueue& queue)
    : m_state(new State { std::move(options), dispatcher, emitter, queue, {}, {}, {}, nullptr })
{
    auto& s = *m_state;
    auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", s.options.data_dir.c_str(), "base-cache-directory", s.options.cache_dir.c_str(), nullptr));
    s.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    auto* security = webkit_web_context_get_security_manager(s.context.get());
    // A secure context is what the page's clipboard and notifications need.
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvalt");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvalt");
    webkit_web_context_register_uri_scheme(s.context.get(), "orvalt", on_scheme_request, nullptr, nullptr);
    g_signal_connect(s.context.get(), "initialize-notification-permissions", G_CALLBACK(on_initialize_notification_permissions), nullptr);
    if (s.options.automation) {
        webkit_web_context_set_automation_allowed(s.context.get(), TRUE);
        g_signal_connect(s.context.get(), "automation-started", G_CALLBACK(on_automation_started), &s);
    }

    s.content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    char const* allow[] = { "orvalt://app/*", nullptr };
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(s.content.get(), script);
    webkit_user_content_manager_register_script_message_handler_with_reply(s.content.get(), "orvaltInvoke", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(s.content.get(), "orvaltShell", nullptr);
    g_signal_connect(s.content.get(), "script-message-with-reply-received::orvaltInvoke", G_CALLBACK(on_invoke), &s);
    g_signal_connect(s.content.get(), "script-message-with-reply-received::orvaltShell", G_CALLBACK(on_shell), &s);

    s.view = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
        s.context.get(), "user-content-manager", s.content.get(), "is-controlled-by-automation",
        s.options.automation ? TRUE : FALSE, nullptr))));

    auto* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(s.view.get()));
    webkit_settings_set_enable_developer_extras(settings, s.options.developer_tools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, s.options.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    GdkRGBA background { 0x1a / 255.0, 0x1a / 255.0, 0x2e / 255.0, 1.0 };
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(s.view.get()), &background);

    g_signal_connect(s.view.get(), "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(s.view.get(), "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(s.view.get(), "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(s.view.get(), "show-notification", G_CALLBACK(on_show_notification), &s);
    if (s.options.automation)
        g_signal_connect(s.view.get(), "close", G_CALLBACK(on_automation_close), &s);
    attach_drop_handler(s.view.get(), s.emitter);
    s.emitter.attach(WEBKIT_WEB_VIEW(s.view.get()));
}

WebHost::~WebHost()
{
    // The process normally ends with _exit and never gets here; a test that
    // does tears the signal handlers down before the state they point at.
    if (m_state->view) {
        g_signal_handlers_disconnect_by_data(m_state->view.get(), m_state.get());
        m_state->emitter.attach(nullptr);
        m_state->view.reset();
    }
    if (m_state->content)
        g_signal_handlers_disconnect_by_data(m_state->content.get(), m_state.get());
}

GtkWidget* WebHost::view()
{
    return m_state->view.get();
}

void WebHost::set_window(GtkWindow* window)
{
    m_state->window = window;
}

void WebHost::load_page()
{
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_state->view.get()), APP_PAGE_URI);
}

}
