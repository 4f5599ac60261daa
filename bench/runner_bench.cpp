// One fake agent writes N stream-json lines as fast as it can (each an
// assistant text with usage, the heaviest ordinary line), and three readers
// take them:
//   runner: run_agent_process with an emitter that counts (parse, usage,
//           markers, batches, store), from the start to its return;
//   reader: the runner's line reader alone on the same kind of pipe;
//   bound:  the same store calls without pipe, parsing or events: the
//           session row, one usage update and one atom per line, the flush.
// The bound is told once more on the schema's own tables alone, without the
// search's layout beside them: what ten atoms a transaction cost before the
// layout's triggers, and how that cost alone grows with the lines.
// Two more lines tell where the time goes: the runner without a store (a
// new session without a command text: everything but the atoms' writes),
// and the usage updates alone with new figures on every line, which are
// then all written (the flood repeats its figures, as an agent does for the
// lines of one message).
// Each phase runs in a child process of its own, so that its peak resident
// memory is its own, with the program's own allocator settings. The runner
// phase also runs with a quarter of the lines: its peak memory must not grow
// with the number of lines. The runner and both bounds, at both sizes, run
// ROUNDS times, one after the other in turn, and are judged by their
// medians: the machine is shared, and a load that comes and goes would
// otherwise fall on one phase and not on its floor.
//
// A load phase then starts eight runs at once through run_orvalt, each with
// a tenth of the lines and a usage line in fifty, and checks what the load
// test checks at its small size: every atom reaches the page once and in
// order, and the store once.
//
// Usage: bench_runner [lines]   (default 100000; 200000 with ORVALT_BENCH_FULL=1)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/records/parser.hpp"
#include "orvalt/process/agent_process.hpp"
#include "orvalt/process/runner.hpp"
#include "process/session_usage.hpp"
#include "orvalt/runtime/allocator.hpp"
#include "orvalt/runtime/app.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/storage/usage_writer.hpp"
#include "process/line_reader.hpp"
#include "storage/search_layout.hpp"
#include "testkit/recording_emitter.hpp"
#include "testkit/temp_home.hpp"

extern char** environ;

namespace {

using namespace orvalt;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

class CountingEmitter : public runtime::EventEmitter {
public:
    void emit(std::string, std::string payload, std::optional<std::string>) override
    {
        m_events.fetch_add(1, std::memory_order_relaxed);
        m_bytes.fetch_add(payload.size(), std::memory_order_relaxed);
    }
    std::uint64_t events() const { return m_events.load(); }

private:
    std::atomic<std::uint64_t> m_events { 0 };
    std::atomic<std::uint64_t> m_bytes { 0 };
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::filesystem::path write_flood_scenario(std::filesystem::path const& folder, long lines)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "fake-scenario.jsonl") << nlohmann::json { { "flood", lines }, { "tag", "bench line" }, { "usage", true } }.dump() << "\n";
    return folder;
}

// The line the fake agent writes for index i, byte for byte.
std::string flood_line(long i)
{
    nlohmann::json line = {
        { "type", "assistant" },
        { "message", { { "role", "assistant" }, { "model", "claude-test-1" }, { "content", nlohmann::json::array({ { { "type", "text" }, { "text", "bench line " + std::to_string(i) } } }) } } },
    };
    line["message"]["usage"] = { { "input_tokens", 1 }, { "output_tokens", 2 }, { "cache_read_input_tokens", 3 }, { "cache_creation_input_tokens", 4 } };
    return line.dump();
}

double phase_runner(long lines, bool with_store)
{
    testkit::TempHome home;
    auto config = write_flood_scenario(home.path() / "config", lines);
    auto project = storage::create_project(storage::ProjectFields { .title = "bench" });
    CountingEmitter events;
    auto start = Clock::now();
    {
        runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 4, .blocking_threads = 1 });
        auto session_id = Uuid::v4();
        process::RunRequest request {
            .app = runtime::AppHandle(runtime, events),
            .sessions = process::ActiveSessions::create(),
            .session_id = session_id,
            .project_id = project.id,
            .binary = FAKE_AGENT_PATH,
            .args = { "--session-id", session_id.to_string(), "bench" },
            .config_dir = config.string(),
            .skip_permissions = true,
            .command = "bench",
        };
        if (!with_store)
            request.command.reset();
        asio::co_spawn(runtime.worker(), process::run_agent_process(std::move(request)), asio::use_future).get();
    }
    auto elapsed = seconds_since(start);
    // Every line gives at least its echo and its usage.
    if (events.events() < 2 * static_cast<std::uint64_t>(lines))
        std::cerr << "  the runner emitted only " << events.events() << " events\n";
    return elapsed;
}

double phase_reader(long lines)
{
    testkit::TempHome home;
    auto config = write_flood_scenario(home.path() / "config", lines);
    auto start = Clock::now();
    long count = 0;
    process::SpawnOptions options;
    options.program = FAKE_AGENT_PATH;
    options.args = { "--output-format", "stream-json", "--verbose", "-p", "--session-id", Uuid::v4().to_string(), "bench" };
    options.env_overrides["CLAUDE_CONFIG_DIR"] = config.string();
    {
        runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 1, .blocking_threads = 1 });
        // GCC 12 miscompiles braced lists inside coroutine lambdas, so the
        // options are made above.
        auto read_all = [&]() -> asio::awaitable<void> {
            auto started = process::AgentProcess::spawn(co_await asio::this_coro::executor, options);
            process::LineReader reader(std::move(started.pipes.out));
            while (auto line = co_await reader.next_line())
                ++count;
            co_await started.process->wait();
        };
        asio::co_spawn(runtime.worker(), read_all, asio::use_future).get();
    }
    auto elapsed = seconds_since(start);
    if (count != lines)
        std::cerr << "  reader saw " << count << " lines\n";
    return elapsed;
}

double phase_bound(long lines, bool with_layout)
{
    testkit::TempHome home;
    auto project = storage::create_project(storage::ProjectFields { .title = "bench" });
    auto session_id = Uuid::v4();
    auto id = session_id.to_string();
    ParseContext context { session_id };
    // Prepared beforehand: the atoms and figures the runner would get.
    std::vector<Atom> atoms;
    atoms.reserve(static_cast<std::size_t>(lines));
    auto usage = *process::read_session_usage(flood_line(0));
    for (long i = 0; i < lines; ++i)
        for (auto& atom : parse_line(flood_line(i), context))
            atoms.push_back(std::move(atom));

    if (!with_layout)
        SQLite::Database(core::db_path().string(), SQLite::OPEN_READWRITE).exec(storage::SEARCH_LAYOUT_DROP);
    auto start = Clock::now();
    auto store = storage::SessionStore::create(storage::NewSession { .session_id = session_id, .project_id = project.id, .command = "bench" });
    storage::UsageWriter writer;
    for (auto& atom : atoms) {
        writer.update(id, usage);
        store.add_atom(std::move(atom));
    }
    store.flush();
    return seconds_since(start);
}

double phase_usage(long lines)
{
    testkit::TempHome home;
    auto project = storage::create_project(storage::ProjectFields { .title = "bench" });
    auto session_id = Uuid::v4();
    storage::SessionStore::create(storage::NewSession { .session_id = session_id, .project_id = project.id, .command = "bench" });
    auto id = session_id.to_string();
    auto usage = *process::read_session_usage(flood_line(0));
    auto start = Clock::now();
    storage::UsageWriter writer;
    for (long i = 0; i < lines; ++i) {
        usage.output_tokens = static_cast<std::uint64_t>(i);
        writer.update(id, usage);
    }
    return seconds_since(start);
}

// The load test's check, as counts: atoms the page got out of order or not
// once, atoms the store holds more or less than once.
long load_faults(testkit::RecordingEmitter const& events, std::map<std::string, std::string> const& tag_of, long lines)
{
    std::map<std::string, std::vector<std::string>> emitted;
    for (auto const& event : events.events())
        if (event.name == "atoms:batch")
            for (auto const& atom : event.value())
                emitted[atom["sessionId"].get<std::string>()].push_back(atom["content"].get<std::string>());
    long faults = 0;
    for (auto const& [id, tag] : tag_of) {
        std::vector<std::string> expected;
        for (long i = 0; i < lines; ++i)
            expected.push_back(tag + " " + std::to_string(i));
        if (emitted[id] != expected) {
            std::cerr << "  load: " << tag << " reached the page as " << emitted[id].size() << " atoms, not in order once\n";
            ++faults;
        }
        std::vector<std::string> stored;
        for (auto const& atom : storage::load_session(id))
            stored.push_back(atom.content);
        std::sort(stored.begin(), stored.end());
        std::sort(expected.begin(), expected.end());
        if (stored != expected) {
            std::cerr << "  load: " << tag << " is stored as " << stored.size() << " atoms, not each once\n";
            ++faults;
        }
    }
    return faults;
}

double phase_load(long lines)
{
    constexpr int SESSIONS = 8;
    testkit::TempHome home;
    auto project = storage::create_project(storage::ProjectFields { .title = "bench" });
    testkit::RecordingEmitter events;
    events.keep_only([](std::string const& name, std::string const& payload) {
        return name != "session:usage" && !(name == "session:debug" && payload.starts_with("\"[line] "));
    });
    std::map<std::string, std::string> tag_of; // session id → tag
    auto start = Clock::now();
    {
        runtime::Runtime runtime(runtime::Runtime::Options { .worker_threads = 4, .blocking_threads = 2 });
        auto sessions = process::ActiveSessions::create();
        auto trusted = trust::TrustedDirs::load();
        for (int s = 0; s < SESSIONS; ++s) {
            auto tag = "session" + std::to_string(s);
            auto config = home.path() / ("config-" + std::to_string(s));
            std::filesystem::create_directories(config);
            std::ofstream(config / "fake-scenario.jsonl") << nlohmann::json { { "flood", lines }, { "tag", tag }, { "usage_every", 50 } }.dump() << "\n";
            json::Value args = { { "prompt", "load" }, { "binary", FAKE_AGENT_PATH }, { "projectId", project.id }, { "configDir", config.string() } };
            auto started = asio::co_spawn(runtime.worker(), commands::run_orvalt(runtime::AppHandle(runtime, events), CommandArgs("run_orvalt", std::move(args)), sessions, trusted), asio::use_future).get();
            started.start_run();
            tag_of[json::Value::parse(started.answer).get<std::string>()] = tag;
        }
        // clang-format off
        bool finished = events.wait_until([](auto const& recorded) {
            int done = 0;
            for (auto const& e : recorded)
                done += e.name == "session:debug" && e.text().starts_with("[run_orvalt] done: ");
            return done == SESSIONS;
        }, std::chrono::seconds(1800));
        // clang-format on
        if (!finished)
            std::cerr << "  load: not every run ended\n";
    }
    auto elapsed = seconds_since(start);
    if (auto faults = load_faults(events, tag_of, lines))
        std::cerr << "  load: " << faults << " fault(s)\n";
    return elapsed;
}

struct Outcome {
    double seconds { 0 };
    long peak_kib { 0 };
};

constexpr int ROUNDS = 3;

// The median time and the median peak of the rounds, each on its own.
Outcome median(std::vector<Outcome> outcomes)
{
    auto middle = outcomes.begin() + static_cast<std::ptrdiff_t>(outcomes.size() / 2);
    std::nth_element(outcomes.begin(), middle, outcomes.end(), [](Outcome const& a, Outcome const& b) { return a.seconds < b.seconds; });
    double seconds = middle->seconds;
    std::nth_element(outcomes.begin(), middle, outcomes.end(), [](Outcome const& a, Outcome const& b) { return a.peak_kib < b.peak_kib; });
    return Outcome { seconds, middle->peak_kib };
}

// `extra_env` ("NAME=value" texts) is added to the child's environment.
Outcome run_phase(char const* self, std::string phase, long lines, std::vector<std::string> extra_env = {})
{
    std::vector<char*> env;
    for (auto& entry : extra_env)
        env.push_back(entry.data());
    for (char** entry = environ; *entry; ++entry)
        env.push_back(*entry);
    env.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    auto count = std::to_string(lines);
    std::vector<char*> argv = { const_cast<char*>(self), const_cast<char*>("--phase"), phase.data(), count.data(), nullptr };
    pid_t pid;
    if (::posix_spawn(&pid, self, &actions, nullptr, argv.data(), env.data()) != 0)
        std::exit(1);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return Outcome { std::atof(text.c_str()), usage.ru_maxrss };
}

// One verdict line: the figure must be at most `ratio` times the floor.
void judge(char const* name, double floor, double figure, double ratio, char const* unit)
{
    std::printf("%s: floor %.2f %s, figure %.2f %s, ratio %.2fx, target <= %.2fx: %s\n", name, floor, unit, figure, unit,
        figure / floor, ratio, figure <= ratio * floor ? "PASS" : "FAIL");
}

void report(char const* name, long lines, Outcome const& outcome)
{
    std::printf("%-42s %8ld lines %8.2f s %10.0f lines/s %8ld KiB peak\n", name, lines, outcome.seconds, static_cast<double>(lines) / outcome.seconds, outcome.peak_kib);
}

}

// NOLINTNEXTLINE(bugprone-exception-escape): a failing benchmark ends with terminate's message
int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--phase") {
        std::string phase = argv[2];
        long lines = std::atol(argv[3]);
        if (!std::getenv("ORVALT_BENCH_GLIBC_DEFAULTS"))
            runtime::configure_allocator();
        double seconds = phase == "runner" ? phase_runner(lines, true)
            : phase == "runner-no-store"   ? phase_runner(lines, false)
            : phase == "reader"            ? phase_reader(lines)
            : phase == "usage"             ? phase_usage(lines)
            : phase == "load"              ? phase_load(lines)
            : phase == "bound-schema-only" ? phase_bound(lines, false)
                                           : phase_bound(lines, true);
        std::printf("%.6f\n", seconds);
        return 0;
    }
    // 100,000 lines by default, 200,000 in the long form: a round of both
    // sizes takes about a minute per 100,000 lines here.
    char const* full = std::getenv("ORVALT_BENCH_FULL");
    long lines = argc > 1 ? std::atol(argv[1]) : full && std::string_view(full) == "1" ? 200000
                                                                                       : 100000;
    std::vector<Outcome> quarters, runners, bound_quarters, bounds, schema_quarters, schema_fulls;
    for (int round = 0; round < ROUNDS; ++round) {
        quarters.push_back(run_phase(argv[0], "runner", lines / 4));
        bound_quarters.push_back(run_phase(argv[0], "bound", lines / 4));
        schema_quarters.push_back(run_phase(argv[0], "bound-schema-only", lines / 4));
        runners.push_back(run_phase(argv[0], "runner", lines));
        bounds.push_back(run_phase(argv[0], "bound", lines));
        schema_fulls.push_back(run_phase(argv[0], "bound-schema-only", lines));
    }
    auto quarter = median(quarters);
    auto runner = median(runners);
    auto bound_quarter = median(bound_quarters);
    auto bound = median(bounds);
    auto schema_quarter = median(schema_quarters);
    auto schema_only = median(schema_fulls);
    auto reader = run_phase(argv[0], "reader", lines);
    auto no_store = run_phase(argv[0], "runner-no-store", lines);
    auto usage = run_phase(argv[0], "usage", lines);
    auto load = run_phase(argv[0], "load", lines / 10);
    // The program sets glibc's allocator (a fixed mmap threshold, two
    // heaps for all threads); once more with glibc's defaults, told beside
    // the judged line: left to itself glibc raises its mmap threshold to
    // each large block freed, and the batches' JSON and the engine's
    // buffers then fragment one heap per thread.
    std::vector<std::string> glibc_defaults = { "ORVALT_BENCH_GLIBC_DEFAULTS=1" };
    auto quarter_defaults = run_phase(argv[0], "runner", lines / 4, glibc_defaults);
    auto runner_defaults = run_phase(argv[0], "runner", lines, glibc_defaults);
    std::printf("runner and bound: medians of %d rounds\n", ROUNDS);
    report("runner (quarter)", lines / 4, quarter);
    report("runner", lines, runner);
    report("bare line reader", lines, reader);
    report("bound (quarter)", lines / 4, bound_quarter);
    report("bound (store calls)", lines, bound);
    report("bound, the schema's tables only (quarter)", lines / 4, schema_quarter);
    report("bound, the schema's tables only", lines, schema_only);
    report("runner without a store", lines, no_store);
    report("usage, new every line", lines, usage);
    report("load (8 runs at once)", 8 * (lines / 10), load);
    report("runner (quarter), glibc's defaults", lines / 4, quarter_defaults);
    report("runner, glibc's defaults", lines, runner_defaults);
    // Lines per second as time for the same lines: at least a tenth of the
    // bare reader's rate is at most ten times its time.
    judge("runner vs bare line reader (time)", reader.seconds, runner.seconds, 10.0, "s");
    judge("runner vs bound (time)", bound.seconds, runner.seconds, 1.25, "s");
    judge("runner, 4x the lines vs 4x a quarter (time)", 4 * quarter.seconds, runner.seconds, 1.1, "s");
    // The store's own growth with the lines, which the runner cannot beat
    // while it waits for the store: told, not judged.
    std::printf("bound, 4x the lines vs 4x a quarter (time): %.2fx\n", bound.seconds / (4 * bound_quarter.seconds));
    std::printf("bound on the schema's tables only, 4x the lines vs 4x a quarter (time): %.2fx\n",
        schema_only.seconds / (4 * schema_quarter.seconds));
    judge("runner peak memory vs a quarter of the lines", static_cast<double>(quarter.peak_kib),
        static_cast<double>(runner.peak_kib), 1.1, "KiB");
    std::printf("runner peak memory vs a quarter of the lines, glibc's defaults (told, not judged): %ld KiB -> %ld KiB, %.2fx\n",
        quarter_defaults.peak_kib, runner_defaults.peak_kib, static_cast<double>(runner_defaults.peak_kib) / static_cast<double>(quarter_defaults.peak_kib));
    return 0;
}
