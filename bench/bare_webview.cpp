// The reference for the start-up benchmark: a bare GTK window with a
// WebKitGTK view showing a static page, nothing else.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static char const* const PAGE = "<!DOCTYPE html><html><body style=\"background:#1a1a2e;color:#e0e0e0;"
                                "font-family:monospace;display:flex;align-items:center;justify-content:center;"
                                "height:100vh;margin:0\"><h1>orvalt maresque</h1></body></html>";

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    auto* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
