#pragma once

// The event emitter of the window host: events from any thread go through
// the main queue, in order, and are handed to the page of the main view.
// Events emitted before the view exists, or while it shows no page of ours,
// are dropped: the page subscribes only once it runs.

#include <atomic>
#include <optional>
#include <string>

#include "main_queue.hpp"
#include "orvalt/runtime/emitter.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace orvalt::host {

class HostEmitter final : public runtime::EventEmitter {
public:
    explicit HostEmitter(MainQueue& queue)
        : m_queue(queue)
    {
    }

    // Window thread; the view must outlive the emitter's use of it.
    void attach(WebKitWebView* view) { m_view = view; }

    void emit(std::string name, std::string payload_json, std::optional<std::string> session_id) override;

private:
    void deliver(std::string name, std::string payload_json, std::optional<std::string> session_id);

    MainQueue& m_queue;
    WebKitWebView* m_view { nullptr }; // touched on the window thread only
};

// True for "orvalt://app/..." (and the bare origin), the only pages that may
// reach the bridge.
bool is_app_uri(char const* uri);

}
