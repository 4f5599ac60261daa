// The reference for the start-up benchmark: a bare GTK window with a
// WebKitGTK view showing a static page, nothing else. It paints the way the
// app's window does: without a GPU render node, on the CPU with no
// compositing, since WebKit's software compositing is heavier there.

#include <filesystem>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static char const* const PAGE = "<!DOCTYPE html><html><body style=\"background:#1a1a2e;color:#e0e0e0;"
                                "font-family:monospace;display:flex;align-items:center;justify-content:center;"
                                "height:100vh;margin:0\"><h1>orvalt maresque</h1></body></html>";

static bool has_render_node()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (std::string_view(entry.path().filename().native()).starts_with("renderD"))
            return true;
    }
    return false;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    auto* view = webkit_web_view_new();
    if (!has_render_node())
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
