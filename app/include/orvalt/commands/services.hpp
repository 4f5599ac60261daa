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

// What the window lets through of the answers that grow with the stored
// data (lists, loads, searches, exports). Such a command starts reading only
// once admitted, so that while the window still holds answers the page has
// not taken, the next ones are not yet made: a call that waits holds no
// memory and no thread. `admit` calls `start` exactly once, on any thread,
// when the command may go on (at once when nothing holds it back); `leave`
// follows once the command has answered.
class AnswerGate {
public:
    virtual ~AnswerGate() = default;
    virtual void admit(std::function<void()> start) = 0;
    virtual void leave() = 0;
};

struct Services {
    runtime::AppHandle app;
    std::shared_ptr<process::ActiveSessions> sessions;
    std::shared_ptr<trust::TrustedDirs> trusted;
    std::shared_ptr<Picker> picker;      // none: every pick answers null
    std::shared_ptr<LinkOpener> links;   // none: open_url fails
    std::shared_ptr<AnswerGate> answers; // none: every command starts at once
};

}
