#include "orvalt/process/stderr_reader.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "orvalt/core/unicode.hpp"

namespace orvalt::process {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 8192;

// clang-format off
enum class Endian { Little, Big };
// clang-format on

std::string decode_utf16(std::string_view bytes, Endian endian)
{
    auto unit_at = [&](std::size_t i) -> char32_t {
        auto first = static_cast<unsigned char>(bytes[i]);
        auto second = static_cast<unsigned char>(bytes[i + 1]);
        return endian == Endian::Little ? (second << 8) | first : (first << 8) | second;
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t const units = bytes.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        char32_t unit = unit_at(u * 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
            char32_t low = unit_at((u + 1) * 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unicode::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++u;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        unicode::append_utf8(out, unit);
    }
    return out;
}

asio::awaitable<void> read_to_end(asio::posix::stream_descriptor pipe, std::shared_ptr<std::string> all)
{
    while (true) {
        auto old_size = all->size();
        all->resize(old_size + READ_BUFFER_SIZE);
        auto [ec, n] = co_await pipe.async_read_some(asio::buffer(all->data() + old_size, READ_BUFFER_SIZE),
            asio::as_tuple(asio::use_awaitable));
        all->resize(old_size + n);
        // End of the pipe, a read error or the cancellation: what was read
        // is reported.
        if (ec)
            co_return;
    }
}

asio::awaitable<void> after_exit(std::shared_ptr<AgentProcess> agent)
{
    bool watched = true;
    try {
        co_await agent->exited();
    } catch (std::exception const&) {
        watched = false;
    }
    // The pipe ended first and this wait was called off.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        co_return;
    asio::steady_timer grace(co_await asio::this_coro::executor);
    if (watched)
        grace.expires_after(AFTER_EXIT_READING);
    else
        grace.expires_at(asio::steady_timer::time_point::max()); // read the pipe to its end, however long
    co_await grace.async_wait(asio::use_awaitable);
}

}

std::string decode_text_bytes(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16(bytes.substr(2), Endian::Little);
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes.substr(2), Endian::Big);
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return unicode::to_valid_utf8(bytes);
}

asio::awaitable<void> read_stderr_task(runtime::RunEvents events, asio::posix::stream_descriptor pipe, std::shared_ptr<AgentProcess> agent)
{
    try {
        auto all = std::make_shared<std::string>();
        // Whichever ends first: the pipe, or the time allowed after the
        // agent's exit. The other is cancelled, and what was read is kept.
        co_await (read_to_end(std::move(pipe), all) || after_exit(std::move(agent)));
        if (all->empty())
            co_return;
        auto text = decode_text_bytes(*all);
        auto trimmed = unicode::trim(text);
        if (!trimmed.empty())
            events.debug("[stderr] " + std::string(trimmed));
    } catch (std::exception const& e) {
        // Nobody awaits this task: a failure (out of memory for a huge
        // standard error) is reported where a developer looks.
        events.debug(std::string("[stderr] reading failed: ") + e.what());
    }
}

}
