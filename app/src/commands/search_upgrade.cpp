/*
 * Runs the storage layout step on the blocking pool inside a detached task, turning progress
 * reports into page events and a failure into a line on standard error.
 */
#include "search_upgrade.hpp"

#include <iostream>
#include <string>

#include "orvalt/runtime/runtime.hpp"
#include "orvalt/storage/search_layout.hpp"

namespace orvalt::commands {

namespace {

boost::asio::awaitable<void> search_upgrade(runtime::AppHandle app)
{
    // The step holds its own copy of the handle, since it runs on another thread.
    auto step = [app] {
        // The emitter is thread-safe; the events leave from the blocking
        // thread in order.
        storage::upgrade_search_layout([&](storage::LayoutProgress progress) {
            // Both values are numbers, so the JSON needs no escaping: 5 of 20 gives
            // {"done":5,"total":20}.
            app.events().emit("search:upgrade",
                "{\"done\":" + std::to_string(progress.done) + ",\"total\":" + std::to_string(progress.total) + "}",
                std::nullopt);
        });
    };
    co_await app.runtime().run_blocking(std::move(step));
}

}

void start_search_upgrade(runtime::AppHandle app)
{
    runtime::spawn_detached(app.runtime().worker(), search_upgrade(app),
        [](std::string const& failure) { std::cerr << "search layout step failed: " << failure << '\n'; });
}

}
