#pragma once

// The window features that commands reach through small interfaces: native
// pickers and the default handler for web addresses.

#include "main_queue.hpp"
#include "orvalt/commands/services.hpp"

// GTK's own (reserved) names, declared here so that gtk.h stays out.
typedef struct _GtkWindow GtkWindow; // NOLINT(bugprone-reserved-identifier)

namespace orvalt::host {

// Each pick shows its own non-modal GtkFileChooserNative on the window
// thread and answers from the dialog's response, so two open pickers answer
// each its own call, in whatever order they are closed.
class GtkPicker final : public commands::Picker {
public:
    explicit GtkPicker(MainQueue& queue)
        : m_queue(queue)
    {
    }
    void set_parent(GtkWindow* window) { m_parent = window; }
    void pick(Kind, std::function<void(std::optional<std::string>)> done) override;

private:
    MainQueue& m_queue;
    GtkWindow* m_parent { nullptr };
};

class GioLinkOpener final : public commands::LinkOpener {
public:
    void open(std::string const& url) override;
};

}
