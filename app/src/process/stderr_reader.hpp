#pragma once

// The agent's standard error: read whole, concurrently with its output (an
// agent that fills the pipe would block otherwise), and reported once.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "orvalt/process/agent_process.hpp"
#include "orvalt/runtime/emitter.hpp"

namespace orvalt::process {

// Text from bytes by their byte-order mark: FF FE is UTF-16 little-endian,
// FE FF big-endian (an odd last byte ignored, unpaired surrogates as
// U+FFFD), EF BB BF UTF-8 without the mark; anything else UTF-8. Invalid
// sequences become U+FFFD.
std::string decode_text_bytes(std::string_view bytes);

// How long the pipes of an agent that has exited are still read: what it
// wrote before its exit is there at once, and a process it left behind may
// hold the pipes open for as long as it likes.
inline constexpr auto AFTER_EXIT_READING = std::chrono::seconds(2);

// Reads the pipe to its end, or until AFTER_EXIT_READING after `agent` has
// exited, and emits "session:debug" "[stderr] {}" once with the trimmed text,
// when it is not blank. Answers that text (empty when blank). Never fails.
// Must run on a strand: the reading and the watch of the exit take turns on
// the pipe.
boost::asio::awaitable<std::string> read_stderr_task(runtime::RunEvents, boost::asio::posix::stream_descriptor, std::shared_ptr<AgentProcess> agent);

// How much of the agent's standard error an error message quotes: its last
// lines, as many as fit, within both bounds. The message is shown in a
// banner and a toast, which a whole stack trace would fill.
inline constexpr std::size_t STDERR_TAIL_BYTES = 2048;
inline constexpr std::size_t STDERR_TAIL_LINES = 10;

// The last lines of `text` in at most `max_bytes` and `max_lines`, as plain
// text: terminal escapes and control characters other than line feeds and
// tabs left out, the cut on a character boundary and, when a line is cut, at
// the start of the next line (unless the cut line is the only one). `text`
// is valid UTF-8.
std::string stderr_tail(std::string_view text, std::size_t max_bytes = STDERR_TAIL_BYTES, std::size_t max_lines = STDERR_TAIL_LINES);

}
