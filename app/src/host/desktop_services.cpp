#include "desktop_services.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "gobject_ptr.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::host {

namespace {

struct PendingPick {
    std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<PendingPick> pending(static_cast<PendingPick*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::unique_ptr<char, GFreeDeleter> name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (name)
            chosen = unicode::to_valid_utf8(name.get());
    }
    g_object_unref(dialog);
    pending->done(std::move(chosen));
}

}

void GtkPicker::pick(Kind kind, std::function<void(std::optional<std::string>)> done)
{
    m_queue.post([this, kind, done = std::move(done)]() mutable {
        auto action = kind == Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        auto* dialog = gtk_file_chooser_native_new(nullptr, m_parent, action, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
        auto pending = std::make_unique<PendingPick>(PendingPick { std::move(done) });
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending.release());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

void GioLinkOpener::open(std::string const& url)
{
    GError* raw = nullptr;
    // One argument to the desktop's default handler; no command interpreter
    // ever sees the address.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        std::unique_ptr<GError, GErrorDeleter> error(raw);
        throw Error(error ? error->message : "the address could not be opened");
    }
}

}
