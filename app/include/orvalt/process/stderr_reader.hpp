#pragma once

// The agent's standard error: read whole, concurrently with its output (an
// agent that fills the pipe would block otherwise), and reported once.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "orvalt/runtime/app.hpp"

namespace orvalt::process {

// Text from bytes by their byte-order mark: FF FE is UTF-16 little-endian,
// FE FF big-endian (an odd last byte ignored, unpaired surrogates as
// U+FFFD), EF BB BF UTF-8 without the mark; anything else UTF-8. Invalid
// sequences become U+FFFD.
std::string decode_text_bytes(std::string_view bytes);

// Reads the pipe to its end and emits "session:debug" "[stderr] {}" once
// with the trimmed text, when it is not blank. Never fails.
boost::asio::awaitable<void> read_stderr_task(AppHandle, boost::asio::posix::stream_descriptor);

}
