/*
 * Maps command names to the functions that serve them and records how the dispatcher has to run
 * each one. Small wrappers adapt functions that take single parts of Services to the signatures a
 * row can hold; the functions in bodies go in directly. make_table fills and sorts the rows, and
 * command_table builds them once and hands out a view that find_command searches. That search
 * relies on the sort order, so the two must change together.
 */
#include <algorithm>
#include <array>

#include "command_bodies.hpp"
#include "orvalt/commands/dispatcher.hpp"
#include "orvalt/commands/run_commands.hpp"
#include "trust_commands.hpp"

namespace orvalt::commands {

namespace {

using bodies::Task;

// Every body takes its arguments by value: the task bodies keep them across
// their suspensions, and the table holds one signature for all.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::string trust_directory(Services& s, CommandArgs args) { return commands::trust_directory(args, *s.trusted); }
// The commands:: qualifier picks the function outside this unnamed namespace; without it the
// wrapper's own name would be found first.
std::string get_trusted_dirs(Services& s, CommandArgs) { return commands::get_trusted_dirs(*s.trusted); }
std::string remove_trusted_dir(Services& s, CommandArgs args) { return commands::remove_trusted_dir(args, *s.trusted); }
// NOLINTEND(performance-unnecessary-value-param)

using AnswerThenTask = boost::asio::awaitable<AnswerThen>;

// The run starts once the answer naming its session is on its way.
AnswerThenTask run_orvalt(Services& s, CommandArgs args)
{
    // Nothing is started here: start_run travels as `then`, which the dispatcher calls after
    // resolving the reply. A throw from this await becomes a rejection, and no run follows.
    auto started = co_await commands::run_orvalt(s.app, std::move(args), s.sessions, s.trusted);
    co_return AnswerThen { std::move(started.answer), std::move(started.start_run) };
}

AnswerThenTask send_control(Services& s, CommandArgs args)
{
    auto started = co_await commands::send_control(s.app, std::move(args), s.sessions);
    co_return AnswerThen { std::move(started.answer), std::move(started.start_run) };
}
// Not a coroutine itself; it returns the inner awaitable, which the dispatcher awaits like any
// other task body.
Task kill_session(Services& s, CommandArgs args) { return commands::kill_session(std::move(args), s.sessions); }

constexpr Command window(std::string_view name, WindowBody body) { return { name, RunsOn::Window, body, nullptr }; }
constexpr Command task(std::string_view name, TaskBody body) { return { name, RunsOn::Task, nullptr, body }; }
// The body's return type selects between the two task overloads. This one leaves task_body null
// and fills answer_then_body, which the dispatcher tests first.
constexpr Command task(std::string_view name, AnswerThenBody body) { return { name, RunsOn::Task, nullptr, nullptr, body }; }
// Marks a command that waits at the answer gate, when the services have one, before its body
// starts.
constexpr Command large(std::string_view name, TaskBody body) { return { name, RunsOn::Task, nullptr, body, nullptr, Answer::Large }; }

auto make_table()
{
    std::array table {
        window("open_url", bodies::open_url),
        window("trust_directory", trust_directory),
        window("get_trusted_dirs", get_trusted_dirs),
        window("remove_trusted_dir", remove_trusted_dir),
        task("create_project", bodies::create_project),
        task("list_projects", bodies::list_projects),
        task("get_project", bodies::get_project),
        task("update_project", bodies::update_project),
        task("delete_project", bodies::delete_project),
        large("list_sessions", bodies::list_sessions),
        large("search_sessions", bodies::search_sessions),
        large("load_session", bodies::load_session),
        task("save_session", bodies::save_session),
        task("delete_session", bodies::delete_session),
        task("duplicate_session", bodies::duplicate_session),
        task("save_session_attachments", bodies::save_session_attachments),
        task("save_local_atom", bodies::save_local_atom),
        large("export_session", bodies::export_session),
        task("export_session_to_file", bodies::export_session_to_file),
        task("export_session_to_markdown", bodies::export_session_to_markdown),
        task("get_settings", bodies::get_settings),
        task("save_settings_cmd", bodies::save_settings_cmd),
        task("detect_claude", bodies::detect_claude),
        task("pick_directory", bodies::pick_directory),
        task("pick_file", bodies::pick_file),
        task("file_exists", bodies::file_exists),
        task("copy_to_orvaltdocs", bodies::copy_to_orvaltdocs),
        task("list_handoffs", bodies::list_handoffs),
        task("read_handoff", bodies::read_handoff),
        task("run_orvalt", run_orvalt),
        task("send_control", send_control),
        task("kill_session", kill_session),
        task("get_claude_usage", bodies::get_claude_usage),
        task("check_veltis_health", bodies::check_veltis_health),
    };
    // Length decides first, then the text: "pick_file" (9) precedes "file_exists" and
    // "get_project" (both 11), which are ordered alphabetically. find_command does a binary search
    // on the length alone and then scans the names of that length.
    std::sort(table.begin(), table.end(), [](Command const& a, Command const& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return table;
}

}

std::span<Command const> command_table()
{
    // Built on the first call and constant afterwards. Being static, it keeps its rows in place
    // for the running tasks, which hold references to them.
    static auto const table = make_table();
    return table;
}

}
