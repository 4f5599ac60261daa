#pragma once

// The single native entry for the page's named commands. It matches the
// name, then either runs the command at once (the four window-thread
// commands) or moves the whole call into its own task on the worker pool.
// Every handled call is answered exactly once through its Reply.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "orvalt/commands/reply.hpp"
#include "orvalt/commands/services.hpp"
#include "orvalt/core/command_args.hpp"
#include "orvalt/core/json_text.hpp"

namespace orvalt::commands {

// clang-format off
enum class RunsOn { Window, Task };
// clang-format on

// Every body takes the call's arguments as CommandArgs named after its
// command by the dispatcher, reads them in the order of the command table,
// and answers JSON text or throws (the error's what() is the answer).
using WindowBody = std::string (*)(Services&, CommandArgs args);
using TaskBody = boost::asio::awaitable<std::string> (*)(Services&, CommandArgs args);

// What a task body answers when it leaves work for after its answer:
// `then` runs once the answer has been handed to the Reply. Answers and
// events travel to the page through one queue, so nothing that `then`
// emits can reach the page before the answer.
struct AnswerThen {
    std::string answer;
    std::function<void()> then;
};
using AnswerThenBody = boost::asio::awaitable<AnswerThen> (*)(Services&, CommandArgs args);

// clang-format off
// Whether a task's answer grows with the stored data: such a task waits for
// the window's AnswerGate before its body runs.
enum class Answer { Small, Large };
// clang-format on

// A task command has exactly one of the two task bodies.
struct Command {
    std::string_view name;
    RunsOn runs_on;
    WindowBody window_body;
    TaskBody task_body;
    AnswerThenBody answer_then_body { nullptr };
    Answer answer { Answer::Small };
};

// The thirty-four commands, sorted by name length and then by name.
std::span<Command const> command_table();

// Exact, case-sensitive, allocation-free lookup.
Command const* find_command(std::string_view name);

class Dispatcher {
public:
    explicit Dispatcher(Services services);

    // Called on the window thread. Answers false for an unknown name (the
    // caller then answers "Command {} not found"); otherwise true, with the
    // call answered now (window commands) or later by its task.
    bool dispatch(std::string_view name, json::Value args, Reply& reply);

    // dispatch(), answering an unknown name itself.
    void handle(std::string_view name, json::Value args, Reply reply);

    Services& services() { return m_services; }

private:
    Services m_services;
};

std::string not_found_text(std::string_view name);

}
