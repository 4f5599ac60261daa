#include "application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app_config.hpp"
#include "desktop_services.hpp"
#include "gobject_ptr.hpp"
#include "host_emitter.hpp"
#include "main_queue.hpp"
#include "web_host.hpp"
#include "orvalt/commands/dispatcher.hpp"
#include "orvalt/core/atomic_file.hpp"
#include "orvalt/core/home_folder.hpp"
#include "orvalt/process/active_sessions.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "orvalt/veltis/client.hpp"
#include "orvalt/veltis/pending_queue.hpp"
#include "orvalt/commands/setup_hook.hpp"

namespace orvalt::host {

namespace {

// Everything the running program consists of. It lives until the process
// ends: the process leaves through _exit, so nothing here is ever torn down
// while agents, pipes or pool threads may still be busy.
struct Program {
    AppConfig config;
    std::shared_ptr<process::ActiveSessions> sessions;
    std::shared_ptr<trust::TrustedDirs> trusted;
    GObjectPtr<GtkApplication> application;

    // Made by the primary instance only, in `startup`.
    MainQueue queue;
    std::unique_ptr<runtime::Runtime> runtime;
    std::unique_ptr<HostEmitter> emitter;
    std::shared_ptr<GtkPicker> picker;
    std::shared_ptr<AnswerBudget> answers { std::make_shared<AnswerBudget>() };
    std::unique_ptr<commands::Dispatcher> dispatcher;
    std::unique_ptr<WebHost> web;
    GtkWindow* window { nullptr }; // a toplevel: GTK owns it while it is open
};

bool env_flag(char const* name)
{
    char const* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

[[noreturn]] void fail(std::string const& message)
{
    std::fprintf(stderr, "error while running application: %s\n", message.c_str());
    std::fflush(stderr);
    _exit(101);
}

// What saves that died (a kill, a power cut) left in the data folders: our
// own temporary files only, and only those older than any save takes, so a
// save of another instance still under way is never touched.
void remove_leftover_temporaries()
{
    if (auto home = core::home_folder(core::HomeOrder::HomeFirst))
        core::remove_leftover_temporaries(*home / ".orvalt", [](std::string_view target) { return target == "settings.json"; });
    if (auto path = trust::trusted_dirs_path()) {
        auto name = path->filename().string();
        core::remove_leftover_temporaries(path->parent_path(), [&name](std::string_view target) { return target == name; });
    }
    if (auto folder = veltis::pending_dir()) {
        core::remove_leftover_temporaries(*folder, [](std::string_view target) {
            return target.ends_with(".json") && veltis::is_canonical_session_id(target.substr(0, target.size() - 5));
        });
    }
}

void on_startup(GApplication*, gpointer data)
{
    remove_leftover_temporaries();
    auto& program = *static_cast<Program*>(data);
    program.runtime = std::make_unique<runtime::Runtime>();
    program.emitter = std::make_unique<HostEmitter>(program.queue);
    program.picker = std::make_shared<GtkPicker>(program.queue);
    commands::Services services {
        .app = runtime::AppHandle(*program.runtime, *program.emitter),
        .sessions = program.sessions,
        .trusted = program.trusted,
        .picker = program.picker,
        .links = std::make_shared<GioLinkOpener>(),
        .answers = program.answers,
    };
    program.dispatcher = std::make_unique<commands::Dispatcher>(std::move(services));
}

GObjectPtr<GdkPixbuf> icon_pixbuf(AppConfig const& config)
{
    g_autoptr(GBytes) bytes = g_bytes_new(config.icon_rgba.data(), config.icon_rgba.size());
    return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
}

void create_main_window(Program& program)
{
    auto const& window_config = program.config.window;
    auto* window = GTK_WINDOW(gtk_application_window_new(program.application.get()));
    gtk_window_set_title(window, window_config.title.c_str());
    gtk_window_set_default_size(window, window_config.width, window_config.height);
    GdkGeometry geometry {};
    geometry.min_width = window_config.min_width;
    geometry.min_height = window_config.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (auto icon = icon_pixbuf(program.config))
        gtk_window_set_default_icon(icon.get());
    gtk_widget_set_name(GTK_WIDGET(window), window_config.label.c_str());

    auto data_home = std::filesystem::path(g_get_user_data_dir()) / program.config.identifier / "webview";
    auto cache_home = std::filesystem::path(g_get_user_cache_dir()) / program.config.identifier / "webview";
    program.web = WebHost::create(
        WebHostOptions {
            .application = program.application.get(),
            .data_dir = data_home,
            .cache_dir = cache_home,
            .developer_tools = env_flag("ORVALT_DEVTOOLS"),
            .automation = env_flag("ORVALT_AUTOMATION"),
            .answers = program.answers,
        },
        *program.dispatcher, *program.emitter, program.queue);
    program.web->set_window(window);
    program.picker->set_parent(window);
    gtk_container_add(GTK_CONTAINER(window), program.web->view());
    program.window = window;
    program.web->load_page();
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
}

void on_activate(GApplication*, gpointer data)
{
    auto& program = *static_cast<Program*>(data);
    if (program.window) {
        // A second launch handed over: show our window and give it the focus.
        gtk_window_present(program.window);
        return;
    }
    create_main_window(program);
    commands::setup_hook(program.dispatcher->services().app);
}

}

void run()
{
    static Program program; // lives until _exit; see Program
    // SIGPIPE ignored before any thread that could make a request starts.
    veltis::init_http_globals();
    program.sessions = process::ActiveSessions::create();
    // Read now, in every launch, before the single-instance decision.
    program.trusted = trust::TrustedDirs::load();
    program.config = build_app_config_on_own_thread();

    // GTK's own initialisation exits with code 1 when there is no display;
    // we check first so that the failure reads as a start-up failure.
    if (!gtk_init_check(nullptr, nullptr))
        fail("cannot open display");

    program.application = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(program.config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(program.application.get(), "startup", G_CALLBACK(on_startup), &program);
    g_signal_connect(program.application.get(), "activate", G_CALLBACK(on_activate), &program);

    {
        g_autoptr(GError) error = nullptr;
        if (!g_application_register(G_APPLICATION(program.application.get()), nullptr, &error))
            fail(error ? error->message : "registration failed");
    }
    // Command-line arguments are never read: GApplication would otherwise
    // parse them (and answer --help, or refuse unknown ones).
    int status = g_application_run(G_APPLICATION(program.application.get()), 0, nullptr);

    commands::flush_running_sessions(std::chrono::seconds(2));
    std::fflush(stdout);
    std::fflush(stderr);
    // Running agents are neither stopped nor waited for, and the pools'
    // threads may be blocked on their pipes: leave without destructors.
    _exit(status);
}

}
