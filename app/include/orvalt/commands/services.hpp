#pragma once

// What the window host provides to commands: the application handle, the
// managed states, and the few window features that commands reach through
// small interfaces (so that tests can run every command without a window).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvalt/runtime/app.hpp"

namespace orvalt::process {
class ActiveSessions;
}
namespace orvalt::trust {
class TrustedDirs;
}

namespace orvalt::commands {

// Native file and folder pickers. Called from any thread; `done` receives
// the chosen path (lossy UTF-8), or nothing when the dialog was cancelled or
// failed, exactly once and on any thread.
class Picker {
public:
    // clang-format off
    enum class Kind { Folder, File };
    // clang-format on
    virtual ~Picker() = default;
    virtual void pick(Kind, std::function<void(std::optional<std::string>)> done) = 0;
};

// The system's default handler for web addresses. Called on the window
// thread; does not wait for the handler; throws Error with the system's
// text when the opening cannot start.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual void open(std::string const& url) = 0;
};

struct Services {
    runtime::AppHandle app;
    std::shared_ptr<process::ActiveSessions> sessions;
    std::shared_ptr<trust::TrustedDirs> trusted;
    std::shared_ptr<Picker> picker;    // none: every pick answers null
    std::shared_ptr<LinkOpener> links; // none: open_url fails
};

}
