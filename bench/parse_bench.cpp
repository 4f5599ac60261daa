// Cost of turning the agent's output into atoms, measured against the bare
// JSON parse of the same lines. parse_line adds the Unicode trim, the strict
// reader's checks (byte-order mark, UTF-8, nesting), the indented re-writing
// of tool inputs and patches, and an id and clock read per atom; the aim is
// that all of this stays within twice the cost of the parse alone.
//
// The transcript is generated here with a fixed seed so that every run
// measures the same bytes: assistant texts, tool calls with large inputs,
// tool results with patches and whole file contents, and result lines with
// usage, in the shape and proportions of a real stream-json session.

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "orvalt/records/parser.hpp"
#include "verdict_line.hpp"

namespace {

using Json = nlohmann::ordered_json; // the agent's own key order, as on the wire

constexpr std::size_t TRANSCRIPT_LINES = 12'000;
constexpr char const* SESSION = "5f0c2d8e-3b1a-4c7e-9d2f-8a6b4e1c7d30";
constexpr char const* MODEL = "claude-sonnet-4-20250514";

class TranscriptWriter {
public:
    std::vector<std::string> write(std::size_t line_count)
    {
        m_lines.push_back(system_init());
        while (m_lines.size() < line_count) {
            write_turn();
            if (m_random() % 12 == 0)
                m_lines.push_back(result_line());
        }
        return std::move(m_lines);
    }

private:
    std::size_t pick(std::size_t n) { return m_random() % n; }
    std::size_t between(std::size_t low, std::size_t high) { return low + pick(high - low + 1); }

    std::string sentence(std::size_t words)
    {
        static char const* const WORDS[] = { "the", "parser", "reads", "each", "line", "and", "then", "writes",
            "atoms", "into", "store", "session", "project", "file", "change", "test", "build", "fails", "because",
            "function", "returns", "value", "which", "should", "be", "checked", "before", "calling", "handler",
            "configuration", "module", "é", "naïve", "`Result<T>`", "\"quoted\"", "path/to/file.rs", "→" };
        std::string text;
        for (std::size_t i = 0; i < words; ++i) {
            if (i > 0)
                text += ' ';
            text += WORDS[pick(std::size(WORDS))];
        }
        return text + ".";
    }

    std::string prose(std::size_t paragraphs)
    {
        std::string text;
        for (std::size_t p = 0; p < paragraphs; ++p) {
            if (p > 0)
                text += "\n\n";
            for (std::size_t s = between(2, 6); s > 0; --s)
                text += sentence(between(6, 18)) + " ";
        }
        return text;
    }

    std::string code_line()
    {
        static char const* const LINES[] = {
            "    let value = compute(&input, options.depth)?;",
            "\tif (count > MAX_ITEMS) { return Err(\"too many\".into()); }",
            "    for (auto const& atom : batch) store.insert(atom);",
            "// Keep the order stable: the interface relies on it.",
            "import { useSessionStore } from '@/stores/session'",
            "        \"key\": \"value with \\\"escapes\\\"\",",
            "}",
            "",
            "    match event.kind() { Kind::Text => note(text), _ => skip() }",
        };
        return LINES[pick(std::size(LINES))];
    }

    std::vector<std::string> code_lines(std::size_t count)
    {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < count; ++i)
            lines.push_back(code_line());
        return lines;
    }

    static std::string joined(std::vector<std::string> const& lines)
    {
        std::string text;
        for (auto const& line : lines)
            text += line + "\n";
        return text;
    }

    std::string file_path()
    {
        static char const* const PATHS[] = { "/home/dev/orvalt/src/parser.rs", "/home/dev/orvalt/src/App.vue",
            "/home/dev/orvalt/Cargo.toml", "/home/dev/orvalt/README.md", "/home/dev/orvalt/web/src/stores/session.ts",
            "/home/dev/orvalt/store/src/records/atom.cpp", "/home/dev/orvalt/.github/workflows/ci.yml" };
        return PATHS[pick(std::size(PATHS))];
    }

    std::string tool_id() { return "toolu_01" + std::to_string(m_random() % 1'000'000'000'000ULL); }

    Json usage()
    {
        return { { "input_tokens", between(1, 20) }, { "cache_creation_input_tokens", between(0, 4000) },
            { "cache_read_input_tokens", between(10'000, 90'000) }, { "output_tokens", between(5, 2000) },
            { "service_tier", "standard" } };
    }

    std::string assistant(Json content)
    {
        Json message = { { "id", "msg_01" + std::to_string(m_random() % 1'000'000'000ULL) }, { "type", "message" },
            { "role", "assistant" }, { "model", MODEL }, { "content", std::move(content) }, { "stop_reason", nullptr },
            { "stop_sequence", nullptr }, { "usage", usage() } };
        return Json { { "type", "assistant" }, { "message", std::move(message) }, { "parent_tool_use_id", nullptr },
            { "session_id", SESSION } }
            .dump();
    }

    std::string user(std::string const& id, std::string const& result_text, Json tool_use_result)
    {
        Json content = Json::array({ { { "tool_use_id", id }, { "type", "tool_result" }, { "content", result_text } } });
        return Json { { "type", "user" }, { "message", { { "role", "user" }, { "content", std::move(content) } } },
            { "parent_tool_use_id", nullptr }, { "session_id", SESSION }, { "tool_use_result", std::move(tool_use_result) } }
            .dump();
    }

    Json patch(std::vector<std::string> const& old_lines, std::vector<std::string> const& new_lines)
    {
        Json lines = Json::array();
        // Appending to a one-character string rather than writing " " + line
        // avoids a false -Wrestrict warning of GCC 12.
        auto const marked = [](char mark, std::string const& line) {
            std::string text(1, mark);
            text += line;
            return text;
        };
        for (std::size_t i = 0; i < 3; ++i)
            lines.push_back(marked(' ', code_line()));
        for (auto const& line : old_lines)
            lines.push_back(marked('-', line));
        for (auto const& line : new_lines)
            lines.push_back(marked('+', line));
        auto const start = between(1, 400);
        return Json::array({ { { "oldStart", start }, { "oldLines", old_lines.size() + 3 }, { "newStart", start },
            { "newLines", new_lines.size() + 3 }, { "lines", std::move(lines) } } });
    }

    void write_turn()
    {
        if (pick(3) != 0)
            m_lines.push_back(assistant(Json::array({ { { "type", "text" }, { "text", prose(between(1, 4)) } } })));

        auto const id = tool_id();
        auto const path = file_path();
        auto tool = [&](char const* name, Json input) {
            m_lines.push_back(assistant(Json::array(
                { { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", std::move(input) } } })));
        };
        switch (pick(5)) {
        case 0: { // Write a whole new file.
            auto const content = joined(code_lines(between(20, 150)));
            tool("Write", { { "file_path", path }, { "content", content } });
            m_lines.push_back(user(id, "File created successfully at: " + path,
                { { "type", "create" }, { "filePath", path }, { "content", content }, { "structuredPatch", Json::array() } }));
            break;
        }
        case 1:
        case 2: { // Edit part of a file.
            auto const old_lines = code_lines(between(2, 20));
            auto const new_lines = code_lines(between(2, 25));
            auto const original = joined(code_lines(between(30, 120)));
            tool("Edit", { { "file_path", path }, { "old_string", joined(old_lines) }, { "new_string", joined(new_lines) } });
            m_lines.push_back(user(id, "The file " + path + " has been updated.",
                { { "filePath", path }, { "oldString", joined(old_lines) }, { "newString", joined(new_lines) },
                    { "originalFile", original }, { "structuredPatch", patch(old_lines, new_lines) },
                    { "userModified", false }, { "replaceAll", false } }));
            break;
        }
        case 3: { // Read a file.
            auto const content = joined(code_lines(between(20, 100)));
            tool("Read", { { "file_path", path } });
            // clang-format off
            m_lines.push_back(user(id, content,
                { { "type", "text" },
                    { "file", { { "filePath", path }, { "content", content }, { "numLines", 120 }, { "startLine", 1 },
                                  { "totalLines", 120 } } } }));
            // clang-format on
            break;
        }
        default: { // Run a command.
            auto const output = prose(between(1, 3));
            // clang-format off
            tool("Bash", { { "command", "cargo test --workspace 2>&1 | tail -50" },
                             { "description", "Run the tests" }, { "timeout", 120000 } });
            // clang-format on
            m_lines.push_back(user(id, output,
                { { "stdout", output }, { "stderr", "" }, { "interrupted", false }, { "isImage", false } }));
            break;
        }
        }
    }

    std::string system_init()
    {
        return Json { { "type", "system" }, { "subtype", "init" }, { "cwd", "/home/dev/orvalt" },
            { "session_id", SESSION },
            { "tools", { "Task", "Bash", "Glob", "Grep", "Read", "Edit", "Write", "WebFetch", "TodoWrite" } },
            { "model", MODEL }, { "permissionMode", "bypassPermissions" } }
            .dump();
    }

    std::string result_line()
    {
        bool const failed = pick(10) == 0;
        return Json { { "type", "result" }, { "subtype", failed ? "error_during_execution" : "success" },
            { "is_error", failed }, { "duration_ms", between(2000, 200000) }, { "duration_api_ms", between(1000, 150000) },
            { "num_turns", between(1, 40) }, { "result", prose(between(1, 3)) }, { "session_id", SESSION },
            { "total_cost_usd", static_cast<double>(between(1, 500000)) / 1e5 }, { "usage", usage() } }
            .dump();
    }

    std::mt19937_64 m_random { 20250304 };
    std::vector<std::string> m_lines;
};

struct Transcript {
    std::vector<std::string> lines;
    std::size_t bytes = 0;
};

Transcript const& transcript()
{
    static Transcript const shared = [] {
        Transcript t { TranscriptWriter().write(TRANSCRIPT_LINES) };
        for (auto const& line : t.lines)
            t.bytes += line.size();
        return t;
    }();
    return shared;
}

void report_rates(benchmark::State& state, Transcript const& t)
{
    auto const iterations = static_cast<double>(state.iterations());
    state.counters["lines/s"] = benchmark::Counter(iterations * static_cast<double>(t.lines.size()), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(iterations * static_cast<double>(t.bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(t.bytes) / 1e6;
}

void parse_line_transcript(benchmark::State& state)
{
    auto const& t = transcript();
    orvalt::ParseContext const context { .session_id = orvalt::Uuid::v4() };
    std::size_t atoms = 0;
    for (auto _ : state) {
        for (auto const& line : t.lines) {
            auto parsed = orvalt::parse_line(line, context);
            atoms += parsed.size();
            benchmark::DoNotOptimize(parsed.data());
        }
    }
    report_rates(state, t);
    state.counters["atoms"] = static_cast<double>(atoms) / static_cast<double>(state.iterations());
}

void bare_json_parse(benchmark::State& state)
{
    auto const& t = transcript();
    for (auto _ : state) {
        for (auto const& line : t.lines) {
            auto value = nlohmann::json::parse(line);
            benchmark::DoNotOptimize(value);
        }
    }
    report_rates(state, t);
}

// On a shared machine one measurement of each swings with whatever else
// runs beside it; the judged figures are medians of several, taken in turns
// (see main) so that both see the same spells of load.
constexpr int REPETITIONS = 7;

BENCHMARK(parse_line_transcript)->Unit(benchmark::kMillisecond)->Repetitions(REPETITIONS);
BENCHMARK(bare_json_parse)->Unit(benchmark::kMillisecond)->Repetitions(REPETITIONS);

// Prints the usual table, then the one figure the benchmark exists for.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // A display reporter of our own bypasses --benchmark_color, so colour
    // follows the terminal: none when the output goes to a file or a pipe.
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                m_cpu_time[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The verdict line, in the form every bench prints: the bare parse is
    // the floor, parse_line the figure.
    void print_verdict() const
    {
        auto const parse_line = m_cpu_time.find("parse_line_transcript");
        auto const bare = m_cpu_time.find("bare_json_parse");
        if (parse_line == m_cpu_time.end() || bare == m_cpu_time.end() || bare->second <= 0) {
            std::printf("parse_line: no median of both runs to judge\n");
            return;
        }
        constexpr double TARGET = 2.0;
        auto name = "parse_line, CPU time per transcript, median of " + std::to_string(REPETITIONS);
        std::printf("%s\n", orvalt::bench::verdict_line(name, bare->second, parse_line->second, "ms", TARGET).c_str());
    }

private:
    // CPU time rather than wall time: the figure should not depend on what
    // else the machine is running.
    std::map<std::string, double> m_cpu_time;
};

}

int main(int argc, char** argv)
{
    // The repetitions of both benchmarks run in turns, in a random order;
    // a flag given on the command line comes later and wins.
    std::vector<char*> args { argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true") };
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    std::printf("transcript: %zu lines, %.1f MB\n", transcript().lines.size(), static_cast<double>(transcript().bytes) / 1e6);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_verdict();
    benchmark::Shutdown();
    return 0;
}
