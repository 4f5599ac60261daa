#pragma once

// Project memory for a new session: the context query and the block of text
// that the agent receives as one more appended system prompt.

#include <optional>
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
// on the blocking pool). Never fails: every failure answers nullopt, silently.
std::optional<std::string> fetch_context_block(VeltisTarget const& target, std::string const& session_id, std::string const& prompt);

// fetch_context_block on the blocking pool, for the run task to await.
boost::asio::awaitable<std::optional<std::string>> fetch_context_block_task(AppHandle, VeltisTarget,
    std::string session_id, std::string prompt);

}
