#include "orvalt/commands/run_commands.hpp"

#include <memory>

#include "agent_args.hpp"
#include "run_task.hpp"
#include "title.hpp"
#include "orvalt/process/runner.hpp"
#include "orvalt/core/command_args.hpp"
#include <boost/asio/co_spawn.hpp>
#include "orvalt/settings/settings.hpp"

namespace orvalt::commands {

namespace asio = boost::asio;

namespace {

// The part of the request that both run commands fill alike: the run is
// registered as preparing, under the canonical id, before the command
// answers.
process::RunRequest preparing_request(runtime::AppHandle const& app, std::shared_ptr<process::ActiveSessions> const& sessions,
    Uuid session_id, std::string session_text)
{
    return process::RunRequest {
        .app = app,
        .sessions = sessions,
        .pending = sessions->begin_run(session_id.to_string()),
        .session_id = session_id,
        .session_text = std::move(session_text),
        .skip_permissions = true,
    };
}

void start_task(runtime::AppHandle const& app, runtime::RunEvents events, asio::awaitable<void> task)
{
    runtime::spawn_detached(app.runtime().worker(), std::move(task),
        [events = std::move(events)](std::string const& failure) { events.debug("[run] task failed: " + failure); });
}

}

Uuid parse_session_id(std::string const& text)
{
    auto parsed = Uuid::parse(text);
    if (auto const* error = std::get_if<Uuid::ParseError>(&parsed))
        throw Error("session_id non valido: " + error->reason);
    return std::get<Uuid>(parsed);
}

asio::awaitable<AnswerThenRun> run_orvalt(runtime::AppHandle app, CommandArgs args,
    std::shared_ptr<process::ActiveSessions> sessions, std::shared_ptr<trust::TrustedDirs> trusted)
{
    auto prompt = args.text("prompt");
    auto binary = args.text("binary");
    auto project_id = args.text("projectId");
    auto config_dir = args.optional_text("configDir");
    auto working_dir = args.optional_text("workingDir");
    auto profile_label = args.optional_text("profileLabel");
    auto title = args.optional_text("title");
    auto model = args.optional_text("model");
    auto attachments = args.optional_list("attachments").value_or(std::vector<std::string> {});
    auto existing_session_id = args.optional_text("existingSessionId");
    auto step_by_step = args.optional_flag("stepByStep").value_or(false);

    bool const resume = existing_session_id.has_value();
    Uuid session_id = resume ? parse_session_id(*existing_session_id) : Uuid::v4();
    // The id as received goes into "--resume", the answer and the logs; the
    // runner keys the session by its canonical text.
    std::string session_text = resume ? *existing_session_id : session_id.to_string();

    // An unreadable settings file does not stop a run: it goes on with no
    // profiles, the default model ids and the context service off.
    auto settings = settings::load_settings_or_defaults();
    auto agent_args = build_run_args(RunArgsOptions {
                                         .session_id = session_text,
                                         .resume = resume,
                                         .model = model,
                                         .step_by_step = step_by_step,
                                         .profile_label = profile_label,
                                         .prompt = prompt,
                                     },
        settings);
    auto target = run_veltis_target(settings, project_id);

    if (working_dir && !trusted->is_trusted(*working_dir))
        trusted->add(*working_dir);

    auto events = app.run_events(session_text);
    std::string log = "[run_orvalt] args: ";
    for (std::size_t i = 0; i < agent_args.size(); ++i) {
        if (i > 0)
            log += " | ";
        log += format_arg_log(i, agent_args[i]);
    }
    // Before the answer: the page writes such lines to its console whatever
    // their session, so this one needs no known id.
    events.debug(log);

    // Shared, since the start is a copyable function and the request (its
    // registration as a preparing run above all) can only move.
    auto request = std::make_shared<process::RunRequest>(preparing_request(app, sessions, session_id, session_text));
    request->project_id = std::move(project_id);
    request->binary = std::move(binary);
    request->args = std::move(agent_args);
    request->config_dir = std::move(config_dir);
    request->working_dir = std::move(working_dir);
    request->resume = resume;
    // A resumed session keeps its row's command and title.
    if (!resume) {
        request->command = std::move(prompt);
        if (title)
            request->title = clean_title(*title);
    }
    request->attachments = std::move(attachments);
    request->veltis_target = std::move(target);
    co_return AnswerThenRun {
        .answer = json::quoted(session_text),
        .start_run = [app, events, request] { start_task(app, events, run_session_task(std::move(*request))); },
    };
}

asio::awaitable<AnswerThenRun> send_control(runtime::AppHandle app, CommandArgs args, std::shared_ptr<process::ActiveSessions> sessions)
{
    auto session_text = args.text("sessionId");
    auto message = args.text("message");
    auto binary = args.text("binary");
    auto config_dir = args.optional_text("configDir");
    auto working_dir = args.optional_text("workingDir");
    // Read so that a wrong type is refused like every argument, then unused:
    // a continuation keeps the session's model.
    (void)args.optional_text("model");

    Uuid session_id = parse_session_id(session_text);
    auto target = control_veltis_target(session_text);
    auto events = app.run_events(session_text);
    auto request = std::make_shared<process::RunRequest>(preparing_request(app, sessions, session_id, session_text));
    request->binary = std::move(binary);
    request->args = { "--resume", session_text, std::move(message) };
    request->config_dir = std::move(config_dir);
    request->working_dir = std::move(working_dir);
    request->resume = true;
    request->veltis_target = std::move(target);
    co_return AnswerThenRun {
        .answer = "null",
        .start_run = [app, events, request] { start_task(app, events, process::run_agent_process(std::move(*request))); },
    };
}

asio::awaitable<std::string> kill_session(CommandArgs args, std::shared_ptr<process::ActiveSessions> sessions)
{
    auto session_text = args.text("sessionId");

    auto locked = co_await sessions->lock();
    // The exact text: an upper-case form of a running id finds nothing.
    // A run that waits for the session's earlier agent is still preparing:
    // it is dropped here, and sends nothing.
    locked.stop_pending(session_text);
    // Every agent registered for the session (those that have exited and
    // wait for their run to remove them are left alone), still holding the
    // lock, so that the runs' removals and starts wait until they are gone.
    co_await process::stop_agents(locked.find_all(session_text));
    co_return "null";
}

}
