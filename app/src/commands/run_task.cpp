#include "orvalt/commands/run_task.hpp"

#include "orvalt/commands/title.hpp"
#include "orvalt/process/agent_process.hpp"
#include "orvalt/process/runner.hpp"
#include "orvalt/veltis/context_query.hpp"

namespace orvalt::commands {

namespace asio = boost::asio;

asio::awaitable<void> run_session_task(RunInputs inputs)
{
    auto events = inputs.app.run_events(inputs.session_text);
    if (!inputs.resume && inputs.veltis_target) {
        // Every failure of the query answers no block, silently; a stop
        // gives the query up at once, and the run then ends unstarted.
        auto block = co_await veltis::fetch_context_block_task(inputs.app, *inputs.veltis_target, inputs.session_text, inputs.prompt,
            inputs.pending.stop_token());
        if (block && block->size() > process::MAX_ARGUMENT_BYTES) {
            // Linux refuses a longer argument: passed, it would make every
            // new session of the project fail to start.
            events.debug("[veltis] context block left out: " + std::to_string(block->size()) + " bytes, one argument holds at most "
                + std::to_string(process::MAX_ARGUMENT_BYTES));
        } else if (block && !inputs.args.empty()) {
            // Directly in front of the prompt, which stays last.
            auto prompt_position = inputs.args.end() - 1;
            inputs.args.insert(prompt_position, { "--append-system-prompt", std::move(*block) });
        }
    }

    process::RunRequest request {
        .app = inputs.app,
        .sessions = std::move(inputs.sessions),
        .pending = std::move(inputs.pending),
        .session_id = inputs.session_id,
        .session_text = inputs.session_text,
        .project_id = std::move(inputs.project_id),
        .binary = std::move(inputs.binary),
        .args = std::move(inputs.args),
        .config_dir = std::move(inputs.config_dir),
        .working_dir = std::move(inputs.working_dir),
        .resume = inputs.resume,
        .skip_permissions = inputs.skip_permissions,
        .command = std::nullopt,
        .title = std::nullopt,
        .attachments = std::move(inputs.attachments),
        .veltis_target = std::move(inputs.veltis_target),
    };
    if (!inputs.resume) {
        request.command = inputs.prompt;
        if (inputs.title)
            request.title = clean_title(*inputs.title);
    }
    co_await process::run_agent_process(std::move(request));
    events.debug("[run_orvalt] done: " + inputs.session_text);
}

asio::awaitable<void> continue_session_task(ControlInputs inputs)
{
    process::RunRequest request {
        .app = inputs.app,
        .sessions = std::move(inputs.sessions),
        .pending = std::move(inputs.pending),
        .session_id = inputs.session_id,
        .session_text = inputs.session_text,
        .project_id = "",
        .binary = std::move(inputs.binary),
        .args = { "--resume", inputs.session_text, std::move(inputs.message) },
        .config_dir = std::move(inputs.config_dir),
        .working_dir = std::move(inputs.working_dir),
        .resume = true,
        .skip_permissions = true,
        .command = std::nullopt,
        .title = std::nullopt,
        .attachments = {},
        .veltis_target = std::move(inputs.veltis_target),
    };
    co_await process::run_agent_process(std::move(request));
}

}
