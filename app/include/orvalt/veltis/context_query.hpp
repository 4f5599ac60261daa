#pragma once

// Project memory for a new session: the context query and the block of text
// that the agent receives as one more appended system prompt.

#include <optional>
#include <stop_token>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "orvalt/runtime/app.hpp"
#include "orvalt/veltis/context_records.hpp"
#include "orvalt/veltis/target.hpp"

namespace orvalt::veltis {

// The block's lines joined with "\n", no final line break; nullopt when all
// four lists are empty.
std::optional<std::string> context_block(ContextQueryResponse const&);

// Asks the service at `target` for the project's memory and answers its
// block. Blocks the calling thread for at most the target's time-out (run it
// on the blocking pool), or until about a second after a stop through
// `stop`. Never fails: every failure answers nullopt, silently.
std::optional<std::string> fetch_context_block(VeltisTarget const& target, std::string const& session_id, std::string const& prompt,
    std::stop_token stop = {});

// fetch_context_block on the blocking pool, for the run task to await. A
// stop through `stop` answers nullopt at once, without waiting for the
// query, which gives up on its own thread.
boost::asio::awaitable<std::optional<std::string>> fetch_context_block_task(runtime::AppHandle, VeltisTarget,
    std::string session_id, std::string prompt, std::stop_token stop = {});

}
