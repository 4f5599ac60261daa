#include "orvalt/process/runner.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stop_token>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/core/json_text.hpp"
#include "orvalt/records/parser.hpp"
#include "orvalt/process/docs_folder_name.hpp"
#include "orvalt/process/live_runs.hpp"
#include "orvalt/process/open_docs_folder.hpp"
#include "session_usage.hpp"
#include "stderr_reader.hpp"
#include "store_writer.hpp"
#include "orvalt/protocol/marker_parser.hpp"
#include "orvalt/runtime/runtime.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/core/time_text.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/veltis/upload.hpp"
#include "run_inbox.hpp"

namespace orvalt::process {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Flushes are at least this far apart. Atoms held back by the interval go
// out with the first later line or, when the agent falls silent, by the
// run's timer once the interval is over: a tool call the agent runs for
// minutes must be shown (and stored) while it runs, not after.
constexpr auto FLUSH_INTERVAL = std::chrono::milliseconds(50);

std::string const PROMPT_TOO_LONG = "The prompt is too long to pass to the agent (at most 128 KiB).";

using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
using StderrText = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// Returns once one of `agents` has exited, a stop has been asked for, or
// `deadline` has come, whichever is first; the caller looks again.
asio::awaitable<void> until_one_exits(std::vector<std::shared_ptr<AgentProcess>> const& agents, Clock::time_point deadline,
    std::stop_token const& stop)
{
    auto executor = co_await asio::this_coro::executor;
    // Room for every waker, so that none ever waits to be received.
    auto signal = std::make_shared<Signal>(executor, agents.size() + 2);
    auto wake = [signal] { signal->try_send(boost::system::error_code {}); };
    std::stop_callback on_stop(stop, wake);
    asio::steady_timer timer(executor, deadline);
    timer.async_wait([wake](boost::system::error_code error) {
        if (!error)
            wake();
    });
    for (auto const& agent : agents) {
        auto watch = [](std::shared_ptr<AgentProcess> watched, std::function<void()> done) -> asio::awaitable<void> {
            try {
                co_await watched->exited();
            } catch (std::exception const&) {
                // Not watched: the deadline ends the wait instead.
                co_return;
            }
            done();
        };
        runtime::spawn_detached(executor, watch(agent, wake), [](std::string const&) {});
    }
    co_await signal->async_receive(asio::use_awaitable);
    timer.cancel();
}

std::string seconds_text(Clock::duration duration)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// What the user is told of an agent that failed without saying so on its
// output: how it ended, and the end of what it wrote on standard error.
std::string agent_failure_text(AgentProcess::ExitStatus const& status, std::string_view stderr_text)
{
    std::string text;
    if (status.signalled) {
        text = "The agent was ended by signal " + std::to_string(status.value);
        if (char const* name = ::sigabbrev_np(status.value))
            text += std::string(" (SIG") + name + ")";
        text += '.';
    } else {
        text = "The agent exited with status " + std::to_string(status.value) + '.';
    }
    auto tail = stderr_tail(stderr_text);
    if (!tail.empty())
        text += "\n" + tail;
    return text;
}

// The working state of one run, owned by its task alone.
class AgentRun {
public:
    AgentRun(RunRequest request, asio::any_io_executor executor)
        : m_request(std::move(request))
        , m_session_id(m_request.session_id.to_string())
        , m_events(m_request.app.run_events(m_request.session_text.empty() ? m_session_id : m_request.session_text))
        , m_started_at(now())
        , m_context { m_request.session_id }
        , m_executor(executor)
        , m_flush_timer(executor)
    {
    }

    asio::awaitable<void> run();
    // Its end has been told to the page: "session:complete", or an error
    // after which nothing follows.
    bool ended() const { return m_ended; }

private:
    void open_store();
    SpawnOptions command_line();
    asio::awaitable<std::optional<AgentProcess::Started>> start(SpawnOptions const&);
    void watch_exit(asio::any_io_executor, std::shared_ptr<AgentProcess>);
    asio::awaitable<void> read_output();
    void handle_line(std::string line);
    // What may have changed besides the output: a request to store what the
    // run holds, atoms that are due, the agent's exit.
    asio::awaitable<void> look_around();
    asio::awaitable<void> flush_when_due();
    asio::awaitable<void> flush();
    asio::awaitable<void> flush_store();
    asio::awaitable<void> serve_flush_request();
    void end_withdrawn();
    void end_with_error(std::string_view code, std::string_view message, std::string_view detail);
    asio::awaitable<void> report_failure(AgentProcess const&);
    asio::awaitable<void> finish(std::shared_ptr<AgentProcess> const&);

    RunRequest m_request;
    std::string m_session_id;
    runtime::RunEvents m_events;
    Instant m_started_at;
    ParseContext m_context;
    protocol::MarkerParser m_markers;
    asio::any_io_executor m_executor;
    std::vector<Atom> m_pending;
    // The usage figures of the lines read and not yet handed to the writer.
    std::vector<LineUsage> m_pending_usages;
    Clock::time_point m_last_flush;
    std::uint64_t m_line_count { 0 };
    std::optional<RunInbox> m_inbox;
    std::optional<LiveRun> m_live;
    std::uint64_t m_taken_request { 0 };
    // Wakes the run when held-back atoms are due; armed for one due time.
    asio::steady_timer m_flush_timer;
    std::optional<Clock::time_point> m_flush_timer_due;
    // The run's atoms and usage, written by a thread of the run's own (the
    // atoms only when the run has a store). Declared after what its flushes
    // report to (the live run), so that it stops before that goes.
    std::optional<StoreWriter> m_writer;
    // Set by the watch of the agent's exit, from any thread; seen by the run
    // once it has handled the exit.
    std::shared_ptr<std::atomic<bool>> m_agent_exited { std::make_shared<std::atomic<bool>>(false) };
    bool m_agent_gone { false };
    // What the agent wrote on standard error, once its reader is done.
    std::shared_ptr<StderrText> m_stderr;
    // An error line of the agent's has been shown: its failing exit says
    // nothing more.
    bool m_error_shown { false };
    bool m_ended { false };
};

asio::awaitable<void> AgentRun::run()
{
    auto executor = co_await asio::this_coro::executor;
    // Registered from the start, so that a request to store atoms never
    // misses a run; one made before the run reads is served when it begins.
    m_inbox.emplace(executor);
    m_live.emplace(m_inbox->waker());
    open_store();
    // Withdrawn while it was prepared (during the context query, say): it
    // ends as a stopped run does, and nothing more is checked or reported.
    if (m_request.pending.stop_requested()) {
        end_withdrawn();
        co_return;
    }
    auto options = command_line();
    if (auto invalid = validate_binary_path(m_request.binary)) {
        end_with_error(ERR_BINARY_INVALID, "Binary path is invalid. Check the profile settings.", *invalid);
        co_return;
    }
    // Linux refuses a longer argument, and the failed start would send the
    // user to the profile settings for a prompt pasted too long.
    if (!m_request.args.empty() && m_request.args.back().size() > MAX_ARGUMENT_BYTES) {
        end_with_error(ERR_SPAWN_FAILED, PROMPT_TOO_LONG,
            "the prompt has " + std::to_string(m_request.args.back().size()) + " bytes; one argument holds at most "
                + std::to_string(MAX_ARGUMENT_BYTES));
        co_return;
    }
    auto started = co_await start(options);
    if (!started)
        co_return;

    // On a strand: the reader and its watch of the agent's exit take turns.
    // The text is kept for the end of the run, should the agent fail.
    m_stderr = std::make_shared<StderrText>(executor, 1);
    auto read_stderr = [](runtime::RunEvents events, asio::posix::stream_descriptor pipe, std::shared_ptr<AgentProcess> agent,
                           std::shared_ptr<StderrText> text) -> asio::awaitable<void> {
        text->try_send(boost::system::error_code {}, co_await read_stderr_task(std::move(events), std::move(pipe), std::move(agent)));
    };
    runtime::spawn_detached(asio::make_strand(executor), read_stderr(m_events, std::move(started->pipes.err), started->process, m_stderr),
        [events = m_events, text = m_stderr](std::string const&) {
            events.debug("[stderr] reader failed");
            text->try_send(boost::system::error_code {}, std::string());
        });
    m_inbox->start_reading(std::move(started->pipes.out), m_events);
    watch_exit(executor, started->process);
    m_last_flush = Clock::now();
    m_line_count = 0;
    co_await read_output();
    co_await finish(started->process);
}

void AgentRun::watch_exit(asio::any_io_executor executor, std::shared_ptr<AgentProcess> process)
{
    auto watch = [](std::shared_ptr<AgentProcess> agent, std::shared_ptr<std::atomic<bool>> exited, std::function<void()> wake) -> asio::awaitable<void> {
        co_await agent->exited();
        exited->store(true);
        wake();
    };
    runtime::spawn_detached(executor, watch(std::move(process), m_agent_exited, m_inbox->waker()),
        [events = m_events](std::string const&) {
            // Without the watch the run ends with the end of the output, as
            // long as that takes.
            events.debug("[stdout] cannot watch the agent's exit");
        });
}

asio::awaitable<void> AgentRun::read_output()
{
    while (true) {
        auto message = co_await m_inbox->next();
        if (message.kind == RunInbox::Message::Kind::End)
            co_return;
        if (message.kind == RunInbox::Message::Kind::Line) {
            try {
                handle_line(std::move(message.line));
            } catch (std::exception const& e) {
                // Only running out of memory gets here. The run still ends
                // as usual, so that its agent does not stay registered for
                // ever.
                m_events.debug(std::string("[stdout] reading stopped: ") + e.what());
                co_return;
            }
        }
        co_await look_around();
    }
}

asio::awaitable<void> AgentRun::look_around()
{
    // Looked at after every message, not only on a Wake: with the inbox
    // full, a wake-up is not queued at all.
    if (m_live->requested() != m_taken_request)
        co_await serve_flush_request();
    co_await flush_when_due();

    // The run ends with its agent, not with every process that has inherited
    // the agent's output.
    if (!m_agent_gone && m_agent_exited->load()) {
        m_agent_gone = true;
        m_inbox->stop_waiting_after(AFTER_EXIT_READING);
    }
}

void AgentRun::open_store()
{
    // A run without a store still streams everything to the interface; its
    // atoms are then not stored, and nothing says so.
    std::optional<storage::SessionStore> store;
    try {
        if (m_request.resume) {
            store = storage::SessionStore::open(m_request.session_id);
        } else if (m_request.command) {
            store = storage::SessionStore::create(storage::NewSession {
                .session_id = m_request.session_id,
                .project_id = m_request.project_id,
                .command = m_request.command,
                .title = m_request.title,
                .working_dir = m_request.working_dir,
            });
        }
    } catch (std::exception const&) {
        store.reset();
    }
    bool has_store = store.has_value();
    m_writer.emplace(m_session_id, std::move(store), m_executor);
    if (has_store && !m_request.attachments.empty()) {
        try {
            storage::save_session_attachments(m_session_id, m_request.attachments);
        } catch (std::exception const&) {
            // The run goes on; the names are kept from an earlier turn, if any.
        }
    }
}

SpawnOptions AgentRun::command_line()
{
    SpawnOptions options;
    options.program = m_request.binary;
    options.args = { "--output-format", "stream-json", "--verbose", "-p" };
    if (m_request.skip_permissions)
        options.args.emplace_back("--dangerously-skip-permissions");
    options.args.insert(options.args.end(), m_request.args.begin(), m_request.args.end());
    if (m_request.working_dir) {
        std::filesystem::path working_dir(*m_request.working_dir);
        auto docs = working_dir / DOCS_FOLDER_NAME;
        bool docs_is_link = false;
        // A NUL would cut the path short and make a folder elsewhere; the
        // start refuses such a folder anyway.
        if (m_request.working_dir->find('\0') == std::string::npos) {
            // Opened only to be made and judged; the agent is given its path.
            try {
                open_docs_folder(*m_request.working_dir, CreateFolder::Yes);
            } catch (DocsFolderIsLink const&) {
                docs_is_link = true;
            } catch (std::exception const&) {
                // A folder that cannot be made is no reason not to run; its
                // path is passed all the same.
            }
        }
        options.cwd = working_dir;
        if (docs_is_link) {
            // Handing it over would open to the agent whatever folder of the
            // user's the link names. The run needs no documents folder.
            m_events.debug("[docs] " + std::string(DOCS_FOLDER_IS_LINK) + "; the agent is not given it");
        } else {
            // Last, after the prompt: should the option take several values,
            // it must not swallow the prompt.
            options.args.emplace_back("--add-dir");
            options.args.push_back(unicode::to_valid_utf8(docs.string()));
        }
    }
    if (m_request.config_dir)
        options.env_overrides["CLAUDE_CONFIG_DIR"] = *m_request.config_dir;
    return options;
}

asio::awaitable<std::optional<AgentProcess::Started>> AgentRun::start(SpawnOptions const& options)
{
    auto executor = co_await asio::this_coro::executor;
    auto const bound = m_request.sessions->earlier_agent_wait();
    AgentProcess const* waited_for = nullptr;
    Clock::time_point deadline;
    while (true) {
        // The check of a stop asked for while preparing or waiting, the
        // check for an earlier agent of the session, the start and the
        // registration happen under one hold of the lock, so that neither a
        // stop nor another start can fall between them.
        auto locked = co_await m_request.sessions->lock();
        if (m_request.pending.stop_requested()) {
            // The stop ended the earlier agent too; nothing is sent.
            m_request.pending.withdraw();
            locked.release();
            end_withdrawn();
            co_return std::nullopt;
        }
        auto earlier = locked.find_running(m_session_id);
        if (!earlier.empty()) {
            // Each agent waited for gets the whole bound.
            if (earlier.front().get() != waited_for) {
                waited_for = earlier.front().get();
                deadline = Clock::now() + bound;
                m_events.debug("[run] waiting for the session's earlier agent to exit");
            }
            if (Clock::now() < deadline) {
                locked.release();
                co_await until_one_exits(earlier, deadline, m_request.pending.stop_token());
                continue;
            }
            // Stopped as a stop does, still under the lock, so that the
            // start below follows the agents' end.
            m_events.debug("[run] the session's earlier agent still runs after " + seconds_text(bound) + "; it is stopped");
            co_await stop_agents(earlier);
        }
        std::optional<AgentProcess::Started> started;
        try {
            started = AgentProcess::spawn(executor, options);
        } catch (SpawnError const& e) {
            m_request.pending.withdraw();
            locked.release();
            end_with_error(ERR_SPAWN_FAILED, "Could not start the Claude binary.", e.what());
            co_return std::nullopt;
        }
        locked.insert(m_session_id, started->process);
        m_request.pending.withdraw();
        co_return started;
    }
}

void AgentRun::handle_line(std::string line)
{
    // A line that is not UTF-8 is read with U+FFFD in place of its bad
    // bytes; it must not end the run while the agent goes on.
    if (!unicode::is_valid_utf8(line))
        line = unicode::to_valid_utf8(line);
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    m_events.debug("[line] " + line);
    ++m_line_count;

    if (auto usage = read_session_usage(line)) {
        m_events.emit("session:usage", usage->to_json());
        // Stored with the line's atoms, ahead of them.
        m_pending_usages.push_back({ .before_atom = m_pending.size(), .usage = std::move(*usage) });
    }
    auto atoms = parse_line(line, m_context);
    m_pending.insert(m_pending.end(), std::make_move_iterator(atoms.begin()), std::make_move_iterator(atoms.end()));
}

asio::awaitable<void> AgentRun::flush_when_due()
{
    if (m_pending.empty()) {
        // A line's figures with no atoms held back go to the store at once.
        if (!m_pending_usages.empty())
            co_await m_writer->add({}, std::exchange(m_pending_usages, {}));
        co_return;
    }
    auto now = Clock::now();
    auto due = m_last_flush + FLUSH_INTERVAL;
    if (now >= due) {
        co_await flush();
        m_last_flush = now;
        co_return;
    }
    // Held back: the timer wakes the run when they are due, should no line
    // come before. It is armed once per due time, not once per line, and
    // the flush itself happens here, in the run's own flow, so flushes stay
    // in order and one at a time.
    if (m_flush_timer_due == due)
        co_return;
    m_flush_timer_due = due;
    m_flush_timer.expires_at(due);
    m_flush_timer.async_wait([wake = m_inbox->waker()](boost::system::error_code error) {
        if (!error)
            wake();
    });
}

asio::awaitable<void> AgentRun::flush()
{
    for (auto const& atom : m_pending) {
        m_markers.parse_assistant_text(m_events, atom);
        if (atom.atom_type == AtomType::Error) {
            emit_session_error(m_events, ERR_CLAUDE_RUNTIME, atom.content, atom.content);
            m_error_shown = true;
        }
    }
    m_events.emit("atoms:batch", atoms_to_json(m_pending));
    // Waits only while the writer is several batches behind.
    auto batch = std::move(m_pending);
    m_pending.clear();
    co_await m_writer->add(std::move(batch), std::exchange(m_pending_usages, {}));
}

asio::awaitable<void> AgentRun::flush_store()
{
    // A failure is not told: nothing more can be done for these atoms.
    co_await m_writer->flush(std::exchange(m_pending_usages, {}));
}

asio::awaitable<void> AgentRun::serve_flush_request()
{
    auto request = m_live->requested();
    m_taken_request = request;
    if (!m_pending.empty()) {
        co_await flush();
        m_last_flush = Clock::now();
    }
    // Served once the writer has stored everything handed to it so far; the
    // run reads on meanwhile. A failed write is not reported as served, so
    // the one who asked knows; the atoms stay buffered for the next flush.
    auto served = [live = &*m_live, request](bool written) {
        if (written)
            live->served(request);
    };
    co_await m_writer->flush_then(std::exchange(m_pending_usages, {}), std::move(served));
}

void AgentRun::end_withdrawn()
{
    // Nothing ran, so nothing is flushed or uploaded; the page still hears
    // the end, as of any stopped run.
    m_live->finish();
    m_ended = true;
    m_events.emit("session:complete", json::quoted(m_session_id));
}

void AgentRun::end_with_error(std::string_view code, std::string_view message, std::string_view detail)
{
    // No agent ran: this error is the run's only end.
    m_ended = true;
    emit_session_error(m_events, code, message, detail);
}

asio::awaitable<void> AgentRun::report_failure(AgentProcess const& process)
{
    // A stop (the user's, or a later run's after its wait) is no failure,
    // and an error the agent printed has been shown already.
    auto status = process.exit_status();
    if (!status || process.terminated() || m_error_shown || *status == AgentProcess::ExitStatus {})
        co_return;
    // The reader ends with the pipe, or shortly after the agent's exit.
    auto [error, stderr_text] = co_await m_stderr->async_receive(asio::as_tuple(asio::use_awaitable));
    if (error)
        stderr_text.clear();
    auto text = agent_failure_text(*status, stderr_text);
    m_pending.push_back(Atom {
        .id = Uuid::v4(),
        .atom_type = AtomType::Error,
        .content = std::move(text),
        .collapsed = false,
        .source = AtomSource::Stderr,
        .received_at = now(),
        .session_id = m_request.session_id,
    });
    // Shown and stored as the agent's own error lines are.
    co_await flush();
}

asio::awaitable<void> AgentRun::finish(std::shared_ptr<AgentProcess> const& process)
{
    m_flush_timer.cancel();
    m_events.debug("[stdout] " + std::to_string(m_line_count) + " lines received");
    if (!m_pending.empty())
        co_await flush();
    m_markers.finish_turn(m_events);
    // Everything handed over is written before anything that follows: the
    // upload reads the stored atoms, and the page may load them as soon as
    // it hears of the end.
    co_await flush_store();
    m_live->finish();
    // A process the agent left behind may still hold the pipe; it gets a
    // broken pipe when it writes, and is otherwise left alone. Closed before
    // the wait, so that an agent still writing is not blocked on a full pipe.
    m_inbox->close();

    // The agent stays registered until it has exited: a later run of the
    // session waits for it, and a stop still reaches it. The lock is not
    // held meanwhile.
    try {
        co_await process->wait();
        co_await report_failure(*process);
        co_await flush_store();
    } catch (std::exception const&) {
        // Without its exit status the run ends as one that succeeded.
    }
    if (m_request.veltis_target)
        veltis::start_upload_session_task(m_request.app, m_session_id, *m_request.veltis_target, m_started_at, now());
    m_ended = true;
    m_events.emit("session:complete", json::quoted(m_session_id));

    auto locked = co_await m_request.sessions->lock();
    locked.remove(m_session_id, process.get());
    locked.release();
    m_writer.reset();
}

}

void emit_session_error(runtime::RunEvents const& events, std::string_view code, std::string_view message, std::string_view detail)
{
    events.debug("[error:" + std::string(code) + "] " + std::string(detail));
    std::string payload = "{\"code\":";
    json::append_string(payload, code);
    payload += ",\"message\":";
    json::append_string(payload, message);
    payload += '}';
    events.emit("session:error", std::move(payload));
}

asio::awaitable<void> run_agent_process(RunRequest request)
{
    auto events = request.app.run_events(request.session_text.empty() ? request.session_id.to_string() : request.session_text);
    auto session_id = request.session_id.to_string();
    std::optional<AgentRun> run;
    try {
        run.emplace(std::move(request), co_await asio::this_coro::executor);
        co_await run->run();
    } catch (std::exception const& e) {
        // Only a developer can make sense of this failure; the page is still
        // told that the run has ended, or it would count it as running.
        events.debug(std::string("[run] failed: ") + e.what());
        if (!run || !run->ended())
            events.emit("session:complete", json::quoted(session_id));
    }
}

}
