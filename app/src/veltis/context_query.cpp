/*
 * Asks the service what the project's memory holds for a prompt and turns the answer into a block
 * of plain text. The blocking fetch builds a client, posts the query, parses the body and formats
 * it; the coroutine runs that same fetch away from its own thread and lets a stop request cut the
 * wait short. An empty answer, a failed query and a stop all come back as nullopt, so a caller
 * cannot tell them apart.
 */
#include "orvalt/veltis/context_query.hpp"

#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/veltis/client.hpp"

namespace orvalt::veltis {

std::optional<std::string> context_block(ContextQueryResponse const& response)
{
    // Without this check an empty answer would still yield the two marker lines with nothing
    // between them.
    if (response.is_empty())
        return std::nullopt;

    std::string block = "=== VELTIS CONTEXT (project memory) ===";
    auto line = [&](std::string const& text) {
        block += '\n';
        block += text;
    };
    if (!response.decisions.empty()) {
        line("Past decisions:");
        for (auto const& decision : response.decisions) {
            // A decision of weight 200 with summary "Use A", rationale "faster" and tags "db"
            // becomes "- [weight:200] Use A — faster [db]"; an absent rationale or tag text leaves
            // no trace.
            std::string text = "- [weight:" + std::to_string(decision.weight) + "] " + decision.summary;
            if (decision.rationale)
                text += " \u2014 " + *decision.rationale;
            if (decision.tags)
                text += " [" + *decision.tags + "]";
            line(text);
        }
    }
    if (!response.patterns.empty()) {
        line("Known patterns/issues:");
        for (auto const& pattern : response.patterns)
            line("- [" + pattern.pattern_type + "] " + pattern.description + " \u2192 " + pattern.resolution.value_or("unresolved"));
    }
    if (!response.hot_files.empty()) {
        std::string text = "Hot files: ";
        for (std::size_t i = 0; i < response.hot_files.size(); ++i)
            text += (i == 0 ? "" : ", ") + response.hot_files[i];
        line(text);
    }
    if (!response.open_questions.empty()) {
        line("Open questions:");
        for (auto const& question : response.open_questions)
            line("- " + question.description);
    }
    line("=== END VELTIS CONTEXT ===");
    return block;
}

std::optional<std::string> fetch_context_block(VeltisTarget const& target, std::string const& session_id, std::string const& prompt,
    std::stop_token stop)
{
    // The project memory is a help, never a condition: whatever goes wrong
    // here, the session starts without it and nobody is told.
    try {
        auto client = build_veltis_client(target);
        ContextQueryRequest request { target.project_slug, session_id, prompt };
        auto result = client.post_json(endpoint_url(target.base_url, CONTEXT_QUERY_PATH), request.to_json(), ReadBody::Yes, stop);
        if (!result.delivered())
            return std::nullopt;
        return context_block(ContextQueryResponse::from_json_text(result.body));
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

boost::asio::awaitable<std::optional<std::string>> fetch_context_block_task(runtime::AppHandle app, VeltisTarget target,
    std::string session_id, std::string prompt, std::stop_token stop)
{
    // A token with no stop source behind it can never fire, so the channel below would have one
    // sender and a plain blocking call is enough.
    if (!stop.stop_possible()) {
        auto query = [target = std::move(target), session_id = std::move(session_id), prompt = std::move(prompt)] {
            return fetch_context_block(target, session_id, prompt);
        };
        co_return co_await app.runtime().run_blocking(std::move(query));
    }

    // Two may answer, the query and the stop, and the first one counts: a
    // stopped run must not wait out a service that accepted and went quiet.
    // Room for both, so that neither ever waits to be received.
    using Answers = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<std::string>)>;
    // The channel is shared because the posted query may still be running when a stop ends this
    // coroutine; its late answer then goes into a channel that the query itself keeps alive.
    auto answers = std::make_shared<Answers>(co_await boost::asio::this_coro::executor, 2);
    // If the stop was already requested, the callback runs inside this constructor, so the receive
    // below has its answer even though no query is posted.
    std::stop_callback on_stop(stop, [answers] { answers->try_send(boost::system::error_code {}, std::nullopt); });
    if (!stop.stop_requested()) {
        boost::asio::post(app.runtime().blocking(), [answers, target = std::move(target), session_id = std::move(session_id), prompt = std::move(prompt), stop] {
            answers->try_send(boost::system::error_code {}, fetch_context_block(target, session_id, prompt, stop));
        });
    }
    auto [error, block] = co_await answers->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    // The query can win the race just before a stop arrives; asking the token again drops that
    // block too.
    if (error || stop.stop_requested())
        co_return std::nullopt;
    co_return block;
}

}
