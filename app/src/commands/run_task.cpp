#include "run_task.hpp"

#include "orvalt/process/agent_process.hpp"
#include "orvalt/process/runner.hpp"
#include "orvalt/veltis/context_query.hpp"

namespace orvalt::commands {

namespace asio = boost::asio;

asio::awaitable<void> run_session_task(process::RunRequest request)
{
    auto events = request.app.run_events(request.session_text);
    // A new session's command is the prompt as the user typed it, before the
    // wrapper: that is what the context service is asked about.
    if (!request.resume && request.veltis_target && request.command) {
        // Every failure of the query answers no block, silently; a stop
        // gives the query up at once, and the run then ends unstarted.
        auto block = co_await veltis::fetch_context_block_task(request.app, *request.veltis_target, request.session_text,
            *request.command, request.pending.stop_token());
        if (block && block->size() > process::MAX_ARGUMENT_BYTES) {
            // Linux refuses a longer argument: passed, it would make every
            // new session of the project fail to start.
            events.debug("[veltis] context block left out: " + std::to_string(block->size()) + " bytes, one argument holds at most "
                + std::to_string(process::MAX_ARGUMENT_BYTES));
        } else if (block && !request.args.empty()) {
            // Directly in front of the prompt, which stays last.
            auto prompt_position = request.args.end() - 1;
            request.args.insert(prompt_position, { "--append-system-prompt", std::move(*block) });
        }
    }

    auto session_text = request.session_text;
    co_await process::run_agent_process(std::move(request));
    events.debug("[run_orvalt] done: " + session_text);
}

}
