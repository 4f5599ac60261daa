// A stand-in for the `claude` agent program in tests.
//
// Stream mode (the arguments a run passes): checks the shape of its
// arguments, appends one JSON record of how it was started to
// $FAKE_CLAUDE_RECORD (else $CLAUDE_CONFIG_DIR/record.jsonl), then plays the
// scenario at $CLAUDE_CONFIG_DIR/fake-scenario.jsonl (else
// $FAKE_CLAUDE_SCENARIO): one JSON object per line, one step each:
//
//   {"out": "<line>", "end": "lf"|"none"|"crlf"|"crcrlf"}  a raw stdout line
//   {"out_hex": "<hex bytes>", "end": ...}                 the same, as bytes
//   {"assistant_text": "<text>"}            an assistant line with one text block
//   {"big_text": n}                         an assistant line with n bytes of text
//   {"flood": n, "tag": "<t>", "usage": b, "usage_every": k}
//                               n assistant lines "<t> <i>" at once, with
//                               usage on every k-th line (default every one)
//   {"err": "<text>"} {"err_hex": "<hex>"} {"err_flood": n}   standard error
//   {"sleep_ms": n} {"exit": code} {"hang": true} {"crash": true}
//   {"spawn_holder_ms": n}   a grandchild keeps stdout open for n ms, then
//                            writes the text "from the grandchild"
//   {"background_ms": n}     a grandchild keeps stdout and stderr open for
//                            n ms and writes nothing, as a server started
//                            with "&" does; the record gets a line
//                            {"event": "background", "pid": <its pid>, "parent": <pid>}
//   {"write_after_close": true}   writes until the pipe breaks (exit 3 on EPIPE)
//
// By-prompt mode, so that one scenario serves a whole multi-step flow: a
// scenario whose first line is {"by_prompt": {...}} picks the transcript of
// each start by the start's parsed prompt. Keys, tried in this order:
//
//   "first"        a new session's run (started with --session-id)
//   "<prompt>"     a prompt equal to the key ("CONTINUE", "APPROVED", ...)
//   "<prefix>: "   a key ending in ": " takes the prompts that begin with
//                  it ("ANSWERS: ", "MODIFY_PLAN: ")
//   "other"        anything else (a later prompt of a session, say)
//
// A key's value is one transcript (a list of steps) or a list of
// transcripts: the n-th start that picks the key plays the n-th, and the
// last one repeats. Starts are counted in the record, so there must be one.
// A start that no key takes plays nothing.
//
// The record: every start appends {"event": "start", "started_at_ms": <Unix
// time in ms>, "pid", "argv", "parsed", "transcript": <the key picked, or
// null>, ...}; an agent that ends by itself (the scenario's end or an
// "exit" step) appends {"event": "exit", "pid", "exited_at_ms", "code"}. A
// crash, a hang and a signal leave no exit line.
//
// A first argument "--tty" selects the terminal mode of the usage probe.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tty_mode.hpp"

extern char** environ;

using Json = nlohmann::json;

namespace {

std::optional<std::string> env(char const* name)
{
    if (char const* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

std::string dump(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        auto n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string from_hex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// The shape a run's arguments must have; an empty error means it has it.
struct ParsedArgs {
    std::string error;
    Json parsed = Json::object();
};

ParsedArgs parse_args(std::vector<std::string> const& args)
{
    ParsedArgs result;
    std::size_t i = 1;
    auto fail = [&](std::string const& why) {
        result.error = why + " (at argument " + std::to_string(i) + ")";
        return result;
    };
    for (auto const* fixed : { "--output-format", "stream-json", "--verbose", "-p" }) {
        if (i >= args.size() || args[i] != fixed)
            return fail(std::string("expected ") + fixed);
        ++i;
    }
    result.parsed["skip_permissions"] = i < args.size() && args[i] == "--dangerously-skip-permissions";
    if (result.parsed["skip_permissions"])
        ++i;
    if (i + 1 >= args.size() || (args[i] != "--session-id" && args[i] != "--resume"))
        return fail("expected --session-id or --resume with a value");
    result.parsed["session_flag"] = args[i];
    result.parsed["session_id"] = args[i + 1];
    i += 2;
    result.parsed["model"] = nullptr;
    if (i + 1 < args.size() && args[i] == "--model") {
        result.parsed["model"] = args[i + 1];
        i += 2;
    }
    result.parsed["append"] = Json::array();
    while (i + 1 < args.size() && args[i] == "--append-system-prompt") {
        result.parsed["append"].push_back(args[i + 1]);
        i += 2;
    }
    if (i >= args.size())
        return fail("expected the prompt");
    result.parsed["prompt"] = args[i++];
    result.parsed["add_dir"] = nullptr;
    if (i < args.size()) {
        if (args[i] != "--add-dir" || i + 1 >= args.size())
            return fail("expected nothing or --add-dir with a value after the prompt");
        result.parsed["add_dir"] = Json(std::vector<std::string>(args.begin() + static_cast<long>(i) + 1, args.end()));
    }
    return result;
}

bool stdin_is_null()
{
    struct stat info { };
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    char byte;
    return ::read(STDIN_FILENO, &byte, 1) == 0;
}

bool is_pipe(int fd)
{
    struct stat info { };
    return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

bool sigpipe_is_default()
{
    struct sigaction current { };
    ::sigaction(SIGPIPE, nullptr, &current);
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    return current.sa_handler == SIG_DFL && !sigismember(&mask, SIGPIPE);
}

Json extra_descriptors()
{
    Json fds = Json::array();
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return fds;
    int own = ::dirfd(dir);
    while (auto* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own)
            fds.push_back(fd);
    }
    ::closedir(dir);
    return fds;
}

std::int64_t unix_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> record_path()
{
    auto config_dir = env("CLAUDE_CONFIG_DIR");
    auto path = env("FAKE_CLAUDE_RECORD");
    if (!path && config_dir && !config_dir->empty())
        path = *config_dir + "/record.jsonl";
    return path;
}

// One line, written whole with a single append, so that the lines of agents
// running at once never mix.
void append_line(Json const& line)
{
    auto path = record_path();
    if (!path)
        return;
    int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    write_all(fd, dump(line) + "\n");
    ::close(fd);
}

std::vector<Json> read_record()
{
    std::vector<Json> lines;
    auto path = record_path();
    if (!path)
        return lines;
    std::ifstream in(*path);
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty())
            lines.push_back(Json::parse(text, nullptr, false));
    }
    return lines;
}

void append_record(std::vector<std::string> const& args, ParsedArgs const& parsed, Json const& transcript)
{
    auto config_dir = env("CLAUDE_CONFIG_DIR");
    Json record;
    record["event"] = "start";
    record["started_at_ms"] = unix_ms();
    record["transcript"] = transcript;
    record["argv"] = args;
    char cwd[4096];
    record["cwd"] = ::getcwd(cwd, sizeof cwd) ? Json(cwd) : Json(nullptr);
    record["config_dir"] = config_dir ? Json(*config_dir) : Json(nullptr);
    record["stdin_null"] = stdin_is_null();
    record["stdout_pipe"] = is_pipe(STDOUT_FILENO);
    record["stderr_pipe"] = is_pipe(STDERR_FILENO);
    record["pid"] = ::getpid();
    record["sigpipe_default"] = sigpipe_is_default();
    record["extra_fds"] = extra_descriptors();
    record["args_ok"] = parsed.error.empty();
    record["parsed"] = parsed.parsed;
    Json environment = Json::object();
    for (char** entry = environ; *entry; ++entry) {
        std::string_view item(*entry);
        auto eq = item.find('=');
        environment[std::string(item.substr(0, eq))] = std::string(eq == std::string_view::npos ? "" : item.substr(eq + 1));
    }
    record["env"] = environment;
    append_line(record);
}

int exit_with(int code)
{
    append_line(Json { { "event", "exit" }, { "pid", ::getpid() }, { "exited_at_ms", unix_ms() }, { "code", code } });
    return code;
}

std::string line_end(Json const& step)
{
    auto end = step.value("end", std::string("lf"));
    if (end == "none")
        return "";
    if (end == "crlf")
        return "\r\n";
    if (end == "crcrlf")
        return "\r\r\n";
    return "\n";
}

std::string assistant_line(std::string_view text, bool with_usage)
{
    Json line = {
        { "type", "assistant" },
        { "message", { { "role", "assistant" }, { "model", "claude-test-1" }, { "content", Json::array({ { { "type", "text" }, { "text", text } } }) } } },
    };
    if (with_usage)
        line["message"]["usage"] = { { "input_tokens", 1 }, { "output_tokens", 2 }, { "cache_read_input_tokens", 3 }, { "cache_creation_input_tokens", 4 } };
    return dump(line) + "\n";
}

void flood(Json const& step)
{
    auto count = step.value("flood", 0L);
    auto tag = step.value("tag", std::string("line"));
    // Usage on every line, or on every n-th line only.
    long usage_every = step.value("usage", true) ? step.value("usage_every", 1L) : 0L;
    std::string buffer;
    for (long i = 0; i < count; ++i) {
        buffer += assistant_line(tag + " " + std::to_string(i), usage_every > 0 && i % usage_every == 0);
        if (buffer.size() >= 65536) {
            write_all(STDOUT_FILENO, buffer);
            buffer.clear();
        }
    }
    write_all(STDOUT_FILENO, buffer);
}

[[noreturn]] void hang()
{
    while (true)
        ::pause();
}

void write_after_close()
{
    std::string line = assistant_line("still writing", false);
    while (true) {
        if (!write_all(STDOUT_FILENO, line)) {
            if (errno == EPIPE)
                std::_Exit(3);
            std::_Exit(4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int play(std::vector<Json> const& steps)
{
    for (auto const& step : steps) {
        if (step.contains("out"))
            write_all(STDOUT_FILENO, step["out"].get<std::string>() + line_end(step));
        else if (step.contains("out_hex"))
            write_all(STDOUT_FILENO, from_hex(step["out_hex"].get<std::string>()) + line_end(step));
        else if (step.contains("assistant_text"))
            write_all(STDOUT_FILENO, assistant_line(step["assistant_text"].get<std::string>(), true));
        else if (step.contains("big_text"))
            write_all(STDOUT_FILENO, assistant_line(std::string(step["big_text"].get<std::size_t>(), 'x'), false));
        else if (step.contains("flood"))
            flood(step);
        else if (step.contains("err"))
            write_all(STDERR_FILENO, step["err"].get<std::string>());
        else if (step.contains("err_hex"))
            write_all(STDERR_FILENO, from_hex(step["err_hex"].get<std::string>()));
        else if (step.contains("err_flood"))
            write_all(STDERR_FILENO, std::string(step["err_flood"].get<std::size_t>(), 'e'));
        else if (step.contains("sleep_ms"))
            std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<long>()));
        else if (step.contains("exit"))
            return exit_with(step["exit"].get<int>());
        else if (step.contains("hang"))
            hang();
        else if (step.contains("crash"))
            std::abort();
        else if (step.contains("spawn_holder_ms")) {
            auto ms = step["spawn_holder_ms"].get<long>();
            if (::fork() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                write_all(STDOUT_FILENO, assistant_line("from the grandchild", false));
                std::_Exit(0);
            }
        } else if (step.contains("background_ms")) {
            auto ms = step["background_ms"].get<long>();
            pid_t child = ::fork();
            if (child == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::_Exit(0);
            }
            if (child > 0)
                append_line(Json { { "event", "background" }, { "pid", child }, { "parent", ::getpid() } });
        } else if (step.contains("write_after_close"))
            write_after_close();
        else {
            std::cerr << "fake agent: unknown scenario step " << dump(step) << "\n";
            return 2;
        }
    }
    return exit_with(0);
}

std::vector<Json> read_steps(std::istream& scenario)
{
    std::vector<Json> steps;
    std::string text;
    while (std::getline(scenario, text)) {
        if (!text.empty())
            steps.push_back(Json::parse(text));
    }
    return steps;
}

// The key of the by-prompt table that takes this start, or null.
Json pick_transcript(Json const& table, Json const& parsed)
{
    auto prompt = parsed.value("prompt", std::string());
    if (parsed.value("session_flag", std::string()) == "--session-id" && table.contains("first"))
        return "first";
    if (table.contains(prompt))
        return prompt;
    for (auto const& [key, value] : table.items()) {
        if (key.size() > 2 && key.ends_with(": ") && prompt.starts_with(key))
            return key;
    }
    if (table.contains("other"))
        return "other";
    return nullptr;
}

// How many earlier starts, by the record, picked `key`: this start plays
// the transcript after theirs.
std::size_t earlier_starts_of(Json const& key)
{
    std::size_t earlier = 0;
    for (auto const& line : read_record()) {
        if (!line.is_object() || line.value("event", std::string()) != "start")
            continue;
        if (line.value("pid", 0) == ::getpid())
            return earlier;
        earlier += line.value("transcript", Json()) == key;
    }
    return earlier;
}

std::vector<Json> transcript_for(Json const& value, std::size_t index)
{
    if (!value.is_array() || value.empty())
        return {};
    if (!value[0].is_array())
        return value.get<std::vector<Json>>();
    return value[std::min(index, value.size() - 1)].get<std::vector<Json>>();
}

}

// NOLINTNEXTLINE(bugprone-exception-escape): a fault of the fake agent ends it with terminate's message, for the test to show
int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--tty") {
        return run_tty_mode(argc, argv);
    }

    std::vector<std::string> args(argv, argv + argc);
    auto parsed = parse_args(args);

    std::optional<std::string> scenario_path;
    if (auto config_dir = env("CLAUDE_CONFIG_DIR"); config_dir && !config_dir->empty()) {
        auto candidate = *config_dir + "/fake-scenario.jsonl";
        if (::access(candidate.c_str(), R_OK) == 0)
            scenario_path = candidate;
    }
    if (!scenario_path)
        scenario_path = env("FAKE_CLAUDE_SCENARIO");

    std::vector<Json> steps;
    Json table;
    std::string failure;
    if (scenario_path) {
        std::ifstream scenario(*scenario_path);
        try {
            if (!scenario)
                failure = "cannot read the scenario " + *scenario_path;
            else
                steps = read_steps(scenario);
        } catch (std::exception const& e) {
            failure = std::string("scenario failed: ") + e.what();
        }
        if (!steps.empty() && steps[0].is_object() && steps[0].contains("by_prompt"))
            table = steps[0]["by_prompt"];
    }
    Json transcript = table.is_object() && parsed.error.empty() ? pick_transcript(table, parsed.parsed) : Json(nullptr);
    append_record(args, parsed, transcript);
    if (!parsed.error.empty()) {
        std::cerr << "fake agent: bad arguments: " << parsed.error << "\n";
        return 2;
    }
    if (!failure.empty()) {
        std::cerr << "fake agent: " << failure << "\n";
        return 2;
    }
    if (table.is_object())
        steps = transcript.is_null() ? std::vector<Json> {} : transcript_for(table[transcript.get<std::string>()], earlier_starts_of(transcript));
    if (!scenario_path)
        return exit_with(0);
    try {
        return play(steps);
    } catch (std::exception const& e) {
        std::cerr << "fake agent: scenario failed: " << e.what() << "\n";
        return 2;
    }
}
