#include "orvalt/commands/dispatcher.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/runtime/runtime.hpp"

namespace orvalt::commands {

std::string not_found_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

Command const* find_command(std::string_view name)
{
    auto table = command_table();
    // The table is ordered by length first, so only the names of the same
    // length are compared.
    auto first = std::lower_bound(table.begin(), table.end(), name.size(),
        [](Command const& c, std::size_t length) { return c.name.size() < length; });
    for (auto it = first; it != table.end() && it->name.size() == name.size(); ++it) {
        if (it->name == name)
            return &*it;
    }
    return nullptr;
}

static std::string error_text(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (std::exception const& e) {
        return e.what();
    } catch (...) {
        return "internal error: unknown failure";
    }
}

// Free memory the allocator may keep before it is handed back: about what
// a few thousand records take.
constexpr std::size_t LARGE_WORK_BYTES = std::size_t { 8 } << 20;

#ifdef __GLIBC__
// The free bytes held in the allocator's heaps when it was last trimmed, or
// lower since: what a command's work adds above it is what it freed.
static std::atomic<std::size_t> free_after_trim { 0 };
#endif

// Hands memory that is free but still kept by the allocator back to the
// system once a command's work has left much of it: a large answer made
// from records about as large, or a large document built and written to a
// file behind a short answer. Each worker thread allocates from a heap of
// its own and keeps what it freed there; left alone, the program would hold
// the sum of the largest pieces of work of each heap for good. The measure
// is the allocator's own count of the free bytes it holds, whatever the
// command was, so no command has to say what it built.
static void release_free_memory()
{
#ifdef __GLIBC__
    auto held = mallinfo2().fordblks;
    auto floor = free_after_trim.load(std::memory_order_relaxed);
    if (held < floor) {
        // Kept by live data again: growth is counted from here.
        free_after_trim.store(held, std::memory_order_relaxed);
        return;
    }
    if (held - floor < LARGE_WORK_BYTES)
        return;
    malloc_trim(0);
    // What could not be returned (pieces among live data) is the new floor,
    // so that it does not make every later command trim again.
    free_after_trim.store(mallinfo2().fordblks, std::memory_order_relaxed);
#endif
}

// Resumes the task on its own executor once the gate lets it through. The
// wait holds no thread: the gate keeps the start and calls it later.
static boost::asio::awaitable<void> admitted(AnswerGate& gate)
{
    auto executor = co_await boost::asio::this_coro::executor;
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
        [&gate, executor](auto handler) {
            auto resume = std::make_shared<decltype(handler)>(std::move(handler));
            gate.admit([resume, executor] { boost::asio::post(executor, [resume]() mutable { std::move (*resume)(); }); });
        },
        boost::asio::use_awaitable);
}

// Tells the gate that its command has answered, whichever way it ends.
class GatePass {
public:
    explicit GatePass(std::shared_ptr<AnswerGate> gate)
        : m_gate(std::move(gate))
    {
    }
    GatePass(GatePass const&) = delete;
    GatePass& operator=(GatePass const&) = delete;
    ~GatePass()
    {
        if (m_gate)
            m_gate->leave();
    }

private:
    std::shared_ptr<AnswerGate> m_gate;
};

// The task has its own copy of the services: the dispatcher that spawned it
// (and the program or test that owns the dispatcher) may be gone before the
// task even starts. The body's reference points into this frame, which it
// outlives by no more than the co_await.
static boost::asio::awaitable<void> run_task(Services services, Command const& command, CommandArgs args, Reply reply)
{
    // Declared before the reply's answers, so that the gate learns of the
    // answer only after the reply has handed it on.
    std::optional<GatePass> pass;
    if (command.answer == Answer::Large && services.answers) {
        co_await admitted(*services.answers);
        pass.emplace(services.answers);
    }
    std::exception_ptr failure;
    try {
        if (command.answer_then_body) {
            auto answer = co_await command.answer_then_body(services, std::move(args));
            release_free_memory();
            reply.resolve(std::move(answer.answer));
            if (answer.then)
                answer.then();
        } else {
            auto answer = co_await command.task_body(services, std::move(args));
            release_free_memory();
            reply.resolve(std::move(answer));
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A body that failed half way may have built as much as one that did not.
    release_free_memory();
    // Also reached when `then` fails after the answer: the Reply then
    // ignores this second answer.
    reply.reject(error_text(failure));
}

Dispatcher::Dispatcher(Services services)
    : m_services(std::move(services))
{
}

bool Dispatcher::dispatch(std::string_view name, json::Value args, Reply& reply)
{
    auto const* command = find_command(name);
    if (!command)
        return false;

    if (command->runs_on == RunsOn::Window) {
        try {
            reply.resolve(command->window_body(m_services, CommandArgs(command->name, std::move(args))));
        } catch (...) {
            reply.reject(error_text(std::current_exception()));
        }
        return true;
    }

    // The task owns the call from here on; nobody keeps a handle on it and it
    // is never cancelled. Its Reply answers even if the task itself fails.
    runtime::spawn_detached(m_services.app.runtime().worker(), run_task(m_services, *command, CommandArgs(command->name, std::move(args)), std::move(reply)),
        [](std::string const&) {
            // Nothing to report: run_task catches everything a body throws,
            // and what could still end up here has already been answered by
            // the Reply's destructor.
        });
    return true;
}

void Dispatcher::handle(std::string_view name, json::Value args, Reply reply)
{
    if (!dispatch(name, std::move(args), reply))
        reply.reject(not_found_text(name));
}

}
