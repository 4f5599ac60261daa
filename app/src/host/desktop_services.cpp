#include "desktop_services.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "gobject_ptr.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::host {

namespace {

// The call of one open dialog. It answers exactly once: with the choice when
// the dialog responds, or with nothing when the dialog goes away unanswered
// (its signal handlers are dropped when it is disposed, and this with them).
class PendingPick {
public:
    PendingPick(GObjectPtr<GtkFileChooserNative> dialog, std::function<void(std::optional<std::string>)> done)
        : m_dialog(std::move(dialog))
        , m_done(std::move(done))
    {
    }
    PendingPick(PendingPick const&) = delete;
    PendingPick& operator=(PendingPick const&) = delete;
    ~PendingPick() { answer(std::nullopt); }

    void answer(std::optional<std::string> chosen)
    {
        if (auto done = std::exchange(m_done, nullptr))
            done(std::move(chosen));
    }

    // The dialog keeps itself alive through its own handler's data while it
    // shows; GTK holds no reference to a native dialog. Given up once it has
    // answered, which ends the dialog and, with it, this pick.
    GObjectPtr<GtkFileChooserNative> release_dialog() { return std::move(m_dialog); }

private:
    GObjectPtr<GtkFileChooserNative> m_dialog;
    std::function<void(std::optional<std::string>)> m_done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto& pending = *static_cast<PendingPick*>(data);
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (name)
            chosen = unicode::to_valid_utf8(name);
    }
    // The handler's data lives until the emission is over, even when the
    // dialog's last reference goes with `released` at the end of this scope.
    auto released = pending.release_dialog();
    pending.answer(std::move(chosen));
}

void free_pending_pick(gpointer data, GClosure*)
{
    delete static_cast<PendingPick*>(data);
}

}

void GtkPicker::pick(Kind kind, std::function<void(std::optional<std::string>)> done)
{
    m_queue.post([this, kind, done = std::move(done)]() mutable {
        auto action = kind == Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
        auto dialog = GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(nullptr, m_parent, action, nullptr, nullptr));
        auto* native = GTK_NATIVE_DIALOG(dialog.get());
        gtk_native_dialog_set_modal(native, FALSE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native), TRUE);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native), FALSE);
        auto pending = std::make_unique<PendingPick>(std::move(dialog), std::move(done));
        g_signal_connect_data(native, "response", G_CALLBACK(on_response), pending.release(), free_pending_pick, G_CONNECT_DEFAULT);
        gtk_native_dialog_show(native);
    });
}

void GioLinkOpener::open(std::string const& url)
{
    g_autoptr(GError) error = nullptr;
    // One argument to the desktop's default handler; no command interpreter
    // ever sees the address.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        throw Error(error ? error->message : "the address could not be opened");
}

}
