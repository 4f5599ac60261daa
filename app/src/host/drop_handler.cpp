/*
 * Reports file drags over the view to the page as enter, leave and drop events. The GTK handlers
 * share one DropState owned by the widget: motion accepts the drag, drop asks for the data, and
 * the received data yields the paths. Other drags are left to the view's own handling.
 */
#include "drop_handler.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "gobject_ptr.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::host {

namespace {

// `inside` is true from the enter event until a leave or a drop, so repeated motion sends only one
// enter.
struct DropState {
    runtime::EventEmitter* events;
    bool inside { false };
};

bool is_file_drag(GdkDragContext* context)
{
    if (gtk_drag_get_source_widget(context))
        return false; // a drag that started inside our own window
    for (auto* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        g_autofree char* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
        if (name && g_str_equal(name, "text/uri-list"))
            return true;
    }
    return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    if (!is_file_drag(context))
        return FALSE;
    // Sent on every motion, not just the first, because returning TRUE obliges the handler to give
    // a status.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    if (!state.inside) {
        state.inside = true;
        state.events->emit("window:drag-enter", "null", std::nullopt);
    }
    return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    // A drag that never sent an enter sends no leave either, and its signal goes on to the view.
    if (!state.inside)
        return;
    state.inside = false;
    state.events->emit("window:drag-leave", "null", std::nullopt);
    (void)context;
    // This signal has no return value to claim it with, so the emission is stopped by name.
    g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer)
{
    if (!is_file_drag(context))
        return FALSE;
    // The data comes later, through drag-data-received; the drag stays open until gtk_drag_finish
    // there.
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time, gpointer data)
{
    auto& state = *static_cast<DropState*>(data);
    if (!is_file_drag(context))
        return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    state.inside = false;

    json::Value paths = json::Value::array();
    g_auto(GStrv) uris = gtk_selection_data_get_uris(selection);
    for (auto** uri = uris; uri && *uri; ++uri) {
        // Decodes escapes, so a%20b becomes "a b". An entry that is not a local file gives null
        // and is left out, so the list may end up empty and is still sent.
        g_autofree char* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path)
            paths.push_back(unicode::to_valid_utf8(path));
    }
    // Success, but no deletion: the source keeps its files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    json::Value payload = json::Value::object();
    payload["paths"] = std::move(paths);
    state.events->emit("window:drag-drop", json::write_compact(payload), std::nullopt);
}

}

void attach_drop_handler(GtkWidget* view, runtime::EventEmitter& events)
{
    // The widget frees the state when it goes. Attach once per view: a second call would free the
    // first state while its handlers still point to it. The emitter is only borrowed and must
    // outlive the view.
    auto* state = std::make_unique<DropState>(DropState { &events }).release();
    g_object_set_data_full(G_OBJECT(view), "orvalt-drop-state", state, [](gpointer p) { delete static_cast<DropState*>(p); });
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
}

}
