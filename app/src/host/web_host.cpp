#include "web_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge_script.hpp"
#include "drop_handler.hpp"
#include "embedded_assets.hpp"
#include "gobject_ptr.hpp"
#include "answer_budget.hpp"
#include "page_text.hpp"
#include "pending_reply.hpp"
#include "product.hpp"
#include "orvalt/core/json_text.hpp"
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace orvalt::host {

// What answers need of the host once their command has run: the view they
// go to, and the bound on the answer text held. Answers queued when the host
// goes away find the view gone and are dropped, releasing what they hold.
struct AnswerRoad {
    WebKitWebView* view { nullptr }; // window thread only; cleared by ~WebHost
    std::shared_ptr<AnswerBudget> budget { std::make_shared<AnswerBudget>() };
    std::thread::id window_thread { std::this_thread::get_id() };
    MainQueue* queue { nullptr }; // paused while an answer goes out in parts
};

struct WebHost::State {
    WebHostOptions options;
    commands::Dispatcher& dispatcher;
    HostEmitter& emitter;
    MainQueue& queue;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitUserContentManager> content;
    GObjectPtr<GtkWidget> view; // sunk here; its window adds a reference of its own
    GtkWindow* window { nullptr };
    std::shared_ptr<AnswerRoad> answers { std::make_shared<AnswerRoad>() };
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

// Every WebKit, JavaScriptCore and GLib object of the bridge lives on the
// window thread; a use from anywhere else is a fault worth stopping at (and
// G_DEBUG=fatal-criticals does).
void expect_window_thread(AnswerRoad const& road, char const* where)
{
    if (std::this_thread::get_id() != road.window_thread)
        g_critical("%s: reached off the window thread", where);
}

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// WebKit's end of one script message. It holds JavaScriptCore objects, so it
// is made, used and dropped on the window thread only, and within the
// message's own handler: the command calls' answers take another road.
class ScriptReplyChannel {
public:
    ScriptReplyChannel(JSCValue* message, WebKitScriptMessageReply* reply)
        : m_context(GObjectPtr<JSCContext>::retain(jsc_value_get_context(message)))
        , m_reply(webkit_script_message_reply_ref(reply))
    {
    }

    void send(bool ok, std::string text)
    {
        text = page_text(std::move(text));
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

// One command answer on its way to the page: its text, the only copy the
// program keeps, and its share of the answer budget, held until the page
// has taken all of it.
struct PageAnswer {
    std::string call;
    bool ok;
    std::string text;
    AnswerBudget::Hold hold;
};

// An answer larger than this goes to the page in parts of at most this size.
// WebKit turns every argument into a JavaScript string of its own process
// and serialises that for the page, so an argument costs the program several
// times its size until the call is done (and the engine's collector runs):
// in parts, that cost stays that of the few parts on their way.
constexpr std::size_t ANSWER_PART_BYTES = std::size_t { 1 } << 20;
// Parts of one answer on their way to the page at once: enough that the page
// always has the next one waiting, few enough that their copies stay small.
constexpr int ANSWER_PARTS_IN_FLIGHT = 8;

void free_text(gpointer text)
{
    std::unique_ptr<std::string>(static_cast<std::string*>(text));
}

// A text argument that WebKit reads without a copy of ours: it wraps the
// text and frees it once nothing refers to it any more.
GVariant* text_argument(std::string text)
{
    auto owned = std::make_unique<std::string>(std::move(text));
    auto const* bytes = owned->c_str();
    auto size = owned->size() + 1;
    return g_variant_new_from_data(G_VARIANT_TYPE_STRING, bytes, size, TRUE, free_text, owned.release());
}

// An answer while its parts go out. New parts follow as WebKit reports the
// page has taken earlier ones, a few at a time. Until the last part is sent
// the main queue stays paused, so that nothing queued after the answer
// overtakes it; the answer's budget is held until the page has every part.
struct AnswerInParts {
    std::shared_ptr<AnswerRoad> road;
    PageAnswer answer;
    std::size_t sent { 0 };
    bool last_sent { false };
    bool failed { false };
    int in_flight { 0 };
    MainQueue::Pause pause;
};

void send_parts(std::shared_ptr<AnswerInParts> const& parts);

void on_part_taken(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<AnswerInParts>> parts(static_cast<std::shared_ptr<AnswerInParts>*>(data));
    g_autoptr(GError) error = nullptr;
    auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
    auto& answer = **parts;
    --answer.in_flight;
    // A page that reloaded or went away fails its pending calls, which is no
    // fault; the rest of that answer has nobody to go to.
    if (error)
        answer.failed = true;
    send_parts(*parts);
}

// Hands the page the answer's next parts as arguments of a function call,
// never as script text made from data. The last part tells whether the
// answer is a success, through the body, since arguments are texts only.
void send_parts(std::shared_ptr<AnswerInParts> const& parts)
{
    auto& road = *parts->road;
    if (parts->failed || !road.view || !from_our_page(road.view)) {
        parts->failed = true;
        parts->pause.reset();
        return;
    }
    auto& text = parts->answer.text;
    while (!parts->last_sent && parts->in_flight < ANSWER_PARTS_IN_FLIGHT) {
        auto from = parts->sent;
        auto end = part_end(text, from, ANSWER_PART_BYTES);
        parts->last_sent = end == text.size();
        parts->sent = end;
        // An answer in one part is handed over whole, without a copy.
        auto* text_value = from == 0 && parts->last_sent ? text_argument(std::exchange(text, std::string())) : text_argument(text.substr(from, end - from));
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "call", g_variant_new_string(parts->answer.call.c_str()));
        g_variant_builder_add(&builder, "{sv}", "text", text_value);
        g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
        // WebKit reads the dictionary in its serialised form, which GLib would
        // make on that first read while our text stays referenced beside it
        // until the call returns. Serialised here, the dictionary lets go of
        // our text at once, so that WebKit's own copies are the only ones.
        g_variant_get_data(arguments);
        auto const* body = !parts->last_sent ? "if (window.__ORVALT_HOST__) window.__ORVALT_HOST__.part(call, text);"
            : parts->answer.ok               ? "if (window.__ORVALT_HOST__) window.__ORVALT_HOST__.answer(call, true, text);"
                                             : "if (window.__ORVALT_HOST__) window.__ORVALT_HOST__.answer(call, false, text);";
        ++parts->in_flight;
        webkit_web_view_call_async_javascript_function(road.view, body, -1, arguments, nullptr, nullptr, nullptr, on_part_taken,
            new std::shared_ptr<AnswerInParts>(parts));
    }
    if (parts->last_sent) {
        // Every part has its own copy now; the budget stays held until the
        // page has taken them.
        std::string().swap(text);
        parts->pause.reset();
    }
}

void deliver_answer(std::shared_ptr<AnswerRoad> const& road, PageAnswer answer)
{
    expect_window_thread(*road, "a command answer");
    if (!road->view || !from_our_page(road->view))
        return;
    auto parts = std::make_shared<AnswerInParts>(AnswerInParts { road, std::move(answer), 0, false, false, 0, {} });
    if (parts->answer.text.size() > ANSWER_PART_BYTES)
        parts->pause = road->queue->pause();
    send_parts(parts);
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& state = *static_cast<WebHost::State*>(data);
    expect_window_thread(*state.answers, "a command call");
    // The message's own reply only takes the call or refuses it; it is
    // settled here, so the message's objects go before the command runs.
    ScriptReply taken(ScriptReplyChannel(message, reply));
    if (!from_our_page(WEBKIT_WEB_VIEW(state.view.get()))) {
        taken.answer(false, "the bridge serves only the application's own page");
        return TRUE;
    }
    auto call = json::read(message_text(message));
    if (!call || !call.value->is_object() || !call.value->contains("cmd") || !(*call.value)["cmd"].is_string()
        || !call.value->contains("call") || !(*call.value)["call"].is_string()) {
        taken.answer(false, "malformed command call");
        return TRUE;
    }
    taken.answer(true, "null");
    // The command may answer on any thread. Its answer counts against the
    // bound at once (the commands with large answers waited for room before
    // they made theirs), joins the main queue and is handed to the page on
    // the window thread, in the order answers were made.
    MainQueue* queue = &state.queue;
    commands::Reply answer(
        [road = state.answers, queue, id = (*call.value)["call"].get<std::string>()](bool ok, std::string text) {
            // Made fit for the engine here, on the thread that made it, so the
            // window thread only hands it on.
            text = page_text(std::move(text));
            auto hold = AnswerBudget::Hold::of(road->budget, text.size());
            auto pending = std::make_shared<PageAnswer>(PageAnswer { id, ok, std::move(text), std::move(hold) });
            queue->post([road, pending] { deliver_answer(road, std::move(*pending)); });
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
    expect_window_thread(*state.answers, "a shell call");
    ScriptReply pending(ScriptReplyChannel(message, reply));
    auto answer = [&](bool ok, std::string text) { pending.answer(ok, std::move(text)); };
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
    webkit_application_info_set_name(info, PRODUCT_NAME);
    webkit_application_info_set_version(info, PRODUCT_VERSION.major, PRODUCT_VERSION.minor, PRODUCT_VERSION.patch);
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
    if (s.options.answers)
        s.answers->budget = s.options.answers;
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

    GdkRGBA background { WINDOW_BACKGROUND.red / 255.0, WINDOW_BACKGROUND.green / 255.0, WINDOW_BACKGROUND.blue / 255.0, 1.0 };
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(s.view.get()), &background);

    g_signal_connect(s.view.get(), "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(s.view.get(), "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(s.view.get(), "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(s.view.get(), "show-notification", G_CALLBACK(on_show_notification), &s);
    if (s.options.automation)
        g_signal_connect(s.view.get(), "close", G_CALLBACK(on_automation_close), &s);
    attach_drop_handler(s.view.get(), s.emitter);
    s.emitter.attach(WEBKIT_WEB_VIEW(s.view.get()));
    s.answers->view = WEBKIT_WEB_VIEW(s.view.get());
    s.answers->queue = &s.queue;
}

WebHost::~WebHost()
{
    // The process normally ends with _exit and never gets here; a test that
    // does tears the signal handlers down before the state they point at.
    m_state->answers->view = nullptr;
    if (m_state->context)
        g_signal_handlers_disconnect_by_data(m_state->context.get(), m_state.get());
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
