#include "orvalt/process/runner.hpp"

#include <chrono>
#include <filesystem>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/json_text.hpp"
#include "orvalt/parser.hpp"
#include "orvalt/process/live_runs.hpp"
#include "orvalt/process/session_usage.hpp"
#include "orvalt/process/stderr_reader.hpp"
#include "orvalt/protocol/marker_parser.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/time_text.hpp"
#include "orvalt/unicode.hpp"
#include "orvalt/veltis/upload.hpp"
#include "run_inbox.hpp"

namespace orvalt::process {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// Flushes are at least this far apart; there is no timer, so a silent agent
// leaves its atoms pending until its next line, a request to store them
// (see live_runs.hpp) or the end of its output.
constexpr auto FLUSH_INTERVAL = std::chrono::milliseconds(50);

std::int64_t stored_count(std::uint64_t count)
{
    // The store keeps signed 64-bit counts; a larger figure is held at the
    // largest one rather than wrapped into a negative number.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(count > max ? max : count);
}

void store_usage(std::string const& session_id, SessionUsage const& usage)
{
    storage::UsageCounters counters;
    counters.input_tokens = stored_count(usage.input_tokens);
    counters.output_tokens = stored_count(usage.output_tokens);
    counters.cache_read_tokens = stored_count(usage.cache_read_tokens);
    counters.cache_write_tokens = stored_count(usage.cache_write_tokens);
    counters.total_cost_usd = usage.total_cost_usd;
    try {
        storage::update_session_usage(session_id, counters);
    } catch (std::exception const&) {
        // The event went out already; the figures are stored again with the
        // next line that carries usage.
    }
}

std::string json_text(std::string_view text)
{
    std::string out;
    json::append_string(out, text);
    return out;
}

// The working state of one run, owned by its task alone.
class AgentRun {
public:
    explicit AgentRun(RunRequest request)
        : m_request(std::move(request))
        , m_app(m_request.app)
        , m_session_id(m_request.session_id.to_string())
        , m_started_at(now())
        , m_context { m_request.session_id }
    {
    }

    asio::awaitable<void> run();

private:
    void open_store();
    SpawnOptions command_line();
    asio::awaitable<std::optional<AgentProcess::Started>> start(SpawnOptions const&);
    asio::awaitable<void> read_output();
    void handle_line(std::string line);
    void flush();
    void serve_flush_request();
    asio::awaitable<void> finish(std::shared_ptr<AgentProcess> const&);

    RunRequest m_request;
    AppHandle m_app;
    std::string m_session_id;
    Instant m_started_at;
    ParseContext m_context;
    protocol::MarkerParser m_markers;
    std::optional<storage::SessionStore> m_store;
    std::vector<Atom> m_pending;
    Clock::time_point m_last_flush;
    std::uint64_t m_line_count { 0 };
    std::optional<RunInbox> m_inbox;
    std::optional<LiveRun> m_live;
    std::uint64_t m_taken_request { 0 };
};

asio::awaitable<void> AgentRun::run()
{
    auto executor = co_await asio::this_coro::executor;
    // Registered from the start, so that a request to store atoms never
    // misses a run; one made before the run reads is served when it begins.
    m_inbox.emplace(executor);
    m_live.emplace(m_inbox->flush_requester());
    open_store();
    auto options = command_line();
    if (auto invalid = validate_binary_path(m_request.binary)) {
        emit_session_error(m_app, ERR_BINARY_INVALID, "Binary path is invalid. Check the profile settings.", *invalid);
        co_return;
    }
    auto started = co_await start(options);
    if (!started)
        co_return;

    asio::co_spawn(executor, read_stderr_task(m_app, std::move(started->pipes.err)), [app = m_app](std::exception_ptr error) {
        if (error)
            app.debug("[stderr] reader failed");
    });
    m_inbox->start_reading(std::move(started->pipes.out), m_app);
    m_last_flush = Clock::now();
    m_line_count = 0;
    co_await read_output();
    co_await finish(started->process);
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
                m_app.debug(std::string("[stdout] reading stopped: ") + e.what());
                co_return;
            }
        }
        // Looked for after every message, not only on a FlushRequest: with
        // the inbox full, a request is not queued at all.
        if (m_live->requested() != m_taken_request)
            serve_flush_request();
    }
}

void AgentRun::open_store()
{
    // A run without a store still streams everything to the interface; its
    // atoms are then not stored, and nothing says so.
    try {
        if (m_request.resume) {
            m_store = storage::SessionStore::open(m_request.session_id);
        } else if (m_request.command) {
            m_store = storage::SessionStore::create(storage::NewSession {
                .session_id = m_request.session_id,
                .project_id = m_request.project_id,
                .command = m_request.command,
                .title = m_request.title,
                .working_dir = m_request.working_dir,
            });
        }
    } catch (std::exception const&) {
        m_store.reset();
    }
    if (m_store && !m_request.attachments.empty()) {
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
        auto docs = working_dir / ".orvaltdocs";
        // A NUL would cut the path short and make a folder elsewhere; the
        // start refuses such a folder anyway.
        if (m_request.working_dir->find('\0') == std::string::npos) {
            std::error_code ignored;
            std::filesystem::create_directories(docs, ignored);
        }
        options.cwd = working_dir;
        // Last, after the prompt: should the option take several values, it
        // must not swallow the prompt.
        options.args.emplace_back("--add-dir");
        options.args.push_back(unicode::to_valid_utf8(docs.string()));
    }
    if (m_request.config_dir)
        options.env_overrides["CLAUDE_CONFIG_DIR"] = *m_request.config_dir;
    return options;
}

asio::awaitable<std::optional<AgentProcess::Started>> AgentRun::start(SpawnOptions const& options)
{
    auto executor = co_await asio::this_coro::executor;
    // The check of a stop asked for while preparing, the start and the
    // registration happen under one hold of the lock, so that a stop cannot
    // fall between them.
    auto locked = co_await m_request.sessions->lock();
    if (m_request.pending.stop_requested()) {
        m_request.pending.withdraw();
        co_return std::nullopt;
    }
    std::optional<AgentProcess::Started> started;
    try {
        started = AgentProcess::spawn(executor, options);
    } catch (SpawnError const& e) {
        m_request.pending.withdraw();
        locked.release();
        emit_session_error(m_app, ERR_SPAWN_FAILED, "Could not start the Claude binary.", e.what());
        co_return std::nullopt;
    }
    // An entry of an earlier run of the same session is dropped from the map
    // without touching its process, which that run still holds.
    locked.insert(m_session_id, started->process);
    m_request.pending.withdraw();
    co_return started;
}

void AgentRun::handle_line(std::string line)
{
    // A line that is not UTF-8 is read with U+FFFD in place of its bad
    // bytes; it must not end the run while the agent goes on.
    if (!unicode::is_valid_utf8(line))
        line = unicode::to_valid_utf8(line);
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    m_app.debug("[line] " + line);
    ++m_line_count;

    if (auto usage = read_session_usage(line)) {
        m_app.emit("session:usage", usage->to_json());
        store_usage(m_session_id, *usage);
    }
    auto atoms = parse_line(line, m_context);
    m_pending.insert(m_pending.end(), std::make_move_iterator(atoms.begin()), std::make_move_iterator(atoms.end()));

    auto now = Clock::now();
    if (now - m_last_flush >= FLUSH_INTERVAL && !m_pending.empty()) {
        flush();
        m_last_flush = now;
    }
}

void AgentRun::flush()
{
    for (auto const& atom : m_pending) {
        m_markers.parse_assistant_text(m_app.events(), atom);
        if (atom.atom_type == AtomType::Error)
            emit_session_error(m_app, ERR_CLAUDE_RUNTIME, atom.content, atom.content);
    }
    m_app.emit("atoms:batch", atoms_to_json(m_pending));
    if (m_store) {
        for (auto& atom : m_pending) {
            try {
                m_store->add_atom(std::move(atom));
            } catch (std::exception const&) {
                // The store keeps the atoms it could not write and tries them
                // again with the next ones.
            }
        }
    }
    m_pending.clear();
}

void AgentRun::serve_flush_request()
{
    auto request = m_live->requested();
    m_taken_request = request;
    if (!m_pending.empty()) {
        flush();
        m_last_flush = Clock::now();
    }
    if (m_store) {
        try {
            m_store->flush();
        } catch (std::exception const&) {
            // Not reported as served, so the one who asked knows; the atoms
            // stay buffered for the next flush.
            return;
        }
    }
    m_live->served(request);
}

asio::awaitable<void> AgentRun::finish(std::shared_ptr<AgentProcess> const& process)
{
    m_app.debug("[stdout] " + std::to_string(m_line_count) + " lines received");
    if (!m_pending.empty())
        flush();
    m_markers.finish_turn(m_app.events());
    if (m_store) {
        try {
            m_store->flush();
        } catch (std::exception const&) {
            // Nothing more can be done for these atoms; they are not stored.
        }
    }
    m_live->finish();
    if (m_request.veltis_target)
        veltis::start_upload_session_task(m_app, m_session_id, *m_request.veltis_target, m_started_at, now());
    m_app.emit("session:complete", json_text(m_session_id));
    m_inbox->close();

    auto locked = co_await m_request.sessions->lock();
    auto removed = locked.remove(m_session_id, process.get());
    locked.release();
    if (removed) {
        try {
            co_await removed->wait();
        } catch (std::exception const&) {
            // The exit status is not used; the process is reaped by its
            // handle's reaper instead.
        }
    }
    m_store.reset();
}

}

void emit_session_error(AppHandle const& app, std::string_view code, std::string_view message, std::string_view detail)
{
    app.debug("[error:" + std::string(code) + "] " + std::string(detail));
    std::string payload = "{\"code\":";
    json::append_string(payload, code);
    payload += ",\"message\":";
    json::append_string(payload, message);
    payload += '}';
    app.emit("session:error", std::move(payload));
}

asio::awaitable<void> run_agent_process(RunRequest request)
{
    auto app = request.app;
    try {
        AgentRun run(std::move(request));
        co_await run.run();
    } catch (std::exception const& e) {
        // Nobody can receive this failure but a developer: the run has
        // ended without its usual end.
        app.debug(std::string("[run] failed: ") + e.what());
    }
}

}
