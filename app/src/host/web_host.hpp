#pragma once

// The WebKitGTK side of the window: the web context with its persistent
// website data and the `orvalt` scheme, the view, the page bridge (commands
// and shell operations through script message handlers with reply; command
// answers come back as arguments of a function call, within a bound on the
// answer text held), the navigation lock, permissions and notifications.
// Window thread only.

#include <filesystem>
#include <memory>
#include <string>

#include "answer_budget.hpp"
#include "host_emitter.hpp"
#include "main_queue.hpp"
#include "orvalt/commands/dispatcher.hpp"

// The toolkit's own (reserved) names, declared here so that gtk.h and
// webkit2.h stay out.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
// NOLINTEND(bugprone-reserved-identifier)

namespace orvalt::host {

struct WebHostOptions {
    GtkApplication* application;
    std::filesystem::path data_dir; // website data (local storage) lives here
    std::filesystem::path cache_dir;
    bool developer_tools { false };
    bool automation { false }; // WebDriver may attach
    // The bound on answers held, shared with the commands as their gate;
    // none: the host keeps a bound of its own.
    std::shared_ptr<AnswerBudget> answers;
};

class WebHost {
public:
    static std::unique_ptr<WebHost> create(WebHostOptions, commands::Dispatcher&, HostEmitter&, MainQueue&);
    ~WebHost();
    WebHost(WebHost const&) = delete;
    WebHost& operator=(WebHost const&) = delete;

    GtkWidget* view();
    // The window whose title the page may set.
    void set_window(GtkWindow*);
    void load_page();

    struct State; // the signal handlers' view of the host

private:
    WebHost(WebHostOptions, commands::Dispatcher&, HostEmitter&, MainQueue&);

    std::unique_ptr<State> m_state;
};

}
