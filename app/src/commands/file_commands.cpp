// The picker and file commands, and the commands of the documents folder.

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "command_bodies.hpp"
#include "docs_folder.hpp"
#include "orvalt/core/command_args.hpp"

namespace orvalt::commands::bodies {

namespace {

using PickResult = std::optional<std::string>;

// One pick's completion, shared by the copies of the callback handed to the
// picker. The first call answers; later calls do nothing. A picker that drops
// the callback without calling it answers "nothing chosen", so the waiting
// task always resumes.
template<typename Handler>
class PendingPick {
public:
    explicit PendingPick(Handler handler)
        : m_work(boost::asio::prefer(boost::asio::get_associated_executor(handler),
            boost::asio::execution::outstanding_work.tracked))
        , m_handler(std::move(handler))
    {
    }
    PendingPick(PendingPick const&) = delete;
    PendingPick& operator=(PendingPick const&) = delete;
    // NOLINTNEXTLINE(bugprone-exception-escape): complete() throws only when the answer cannot be posted, and the program then ends
    ~PendingPick() { complete(std::nullopt); }

    // Any thread: the handler itself runs on the task's own executor.
    void complete(PickResult result)
    {
        std::optional<Handler> handler;
        std::optional<WorkExecutor> work;
        {
            std::lock_guard lock(m_mutex);
            if (!m_handler)
                return;
            handler.emplace(std::move(*m_handler));
            m_handler.reset();
            work.swap(m_work);
        }
        // The work is released once the answer is queued, also while the
        // picker still holds its callback.
        boost::asio::post(*work, [handler = std::move(*handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
        });
    }

private:
    using WorkExecutor = std::decay_t<decltype(boost::asio::prefer(
        std::declval<boost::asio::associated_executor_t<Handler>>(), boost::asio::execution::outstanding_work.tracked))>;

    std::mutex m_mutex;
    std::optional<WorkExecutor> m_work; // keeps the runtime running while the dialog is open
    std::optional<Handler> m_handler;
};

// Shows the host's picker and waits for its answer without holding a worker
// thread. Without a picker (no window) nothing can be chosen.
boost::asio::awaitable<PickResult> pick(Services& services, Picker::Kind kind)
{
    auto picker = services.picker;
    if (!picker)
        co_return std::nullopt;
    // Named, not a temporary inside the co_await expression: GCC 12 destroys
    // such temporaries twice.
    auto initiation = [picker, kind](auto handler) {
        auto pending = std::make_shared<PendingPick<decltype(handler)>>(std::move(handler));
        picker->pick(kind, [pending](PickResult result) { pending->complete(std::move(result)); });
    };
    auto chosen = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(PickResult)>(
        std::move(initiation), boost::asio::use_awaitable);
    co_return chosen;
}

std::string pick_answer(PickResult const& chosen)
{
    return chosen ? path_answer(*chosen) : std::string(NULL_ANSWER);
}

}

Task pick_directory(Services& services, CommandArgs)
{
    co_return pick_answer(co_await pick(services, Picker::Kind::Folder));
}

Task pick_file(Services& services, CommandArgs)
{
    co_return pick_answer(co_await pick(services, Picker::Kind::File));
}

Task file_exists(Services&, CommandArgs args)
{
    auto path = args.text("path");
    // stat follows links, so a dangling link does not exist; a path with a
    // NUL inside names nothing, rather than the shorter path before it.
    struct stat status { };
    bool exists = path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0;
    co_return std::string(exists ? "true" : "false");
}

Task copy_to_orvaltdocs(Services&, CommandArgs args)
{
    auto source = args.text("src");
    auto working_dir = args.text("workingDir");
    co_return json::quoted(docs::copy_into_docs(source, working_dir));
}

Task list_handoffs(Services&, CommandArgs args)
{
    auto working_dir = args.text("workingDir");
    json::Value names = docs::list_handoff_files(working_dir);
    co_return json::write_compact(names);
}

Task read_handoff(Services&, CommandArgs args)
{
    auto working_dir = args.text("workingDir");
    auto file_name = args.text("filename");
    co_return json::quoted(docs::read_handoff_file(working_dir, file_name));
}

}
