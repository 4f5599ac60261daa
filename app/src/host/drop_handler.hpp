#pragma once

#include "orvalt/runtime/emitter.hpp"

typedef struct _GtkWidget GtkWidget;

namespace orvalt::host {

// Takes file drops away from the web view: the page is told
// "window:drag-enter", "window:drag-leave" and "window:drag-drop" with
// {"paths": [...]}, and the view never navigates to a dropped file. Drags
// that start inside the page keep their usual behaviour.
void attach_drop_handler(GtkWidget* view, runtime::EventEmitter& events);

}
