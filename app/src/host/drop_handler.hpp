#pragma once

#include "orvalt/runtime/emitter.hpp"

// GTK's own (reserved) names, declared here so that gtk.h stays out.
typedef struct _GtkWidget GtkWidget; // NOLINT(bugprone-reserved-identifier)

namespace orvalt::host {

// Takes file drops away from the web view: the page is told
// "window:drag-enter", "window:drag-leave" and "window:drag-drop" with
// {"paths": [...]}, and the view never navigates to a dropped file. Drags
// that start inside the page keep their usual behaviour.
void attach_drop_handler(GtkWidget* view, runtime::EventEmitter& events);

}
