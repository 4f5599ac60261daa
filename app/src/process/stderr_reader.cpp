#include "stderr_reader.hpp"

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

// Without blank lines in front and white space at the end; the first line
// keeps its indent, as the lines after it do.
std::string_view without_blank_ends(std::string_view text)
{
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    std::size_t first_line = 0;
    for (std::size_t i = 0; i < text.size() && is_blank(text[i]); ++i)
        if (text[i] == '\n')
            first_line = i + 1;
    return text.substr(first_line);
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

std::string stderr_tail(std::string_view text, std::size_t max_bytes, std::size_t max_lines)
{
    // Plain text first, so that the bound counts what is shown.
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B) {
            // ESC [ parameters and intermediates, then one final byte (a
            // colour, say); any other escape is its intermediates and one
            // final byte (a character set).
            auto in = [&](std::size_t at, char low, char high) { return at < text.size() && text[at] >= low && text[at] <= high; };
            if (in(i + 1, '[', '[')) {
                i += 2;
                while (i < text.size() && !in(i, 0x40, 0x7E))
                    ++i;
            } else {
                while (in(i + 1, 0x20, 0x2F))
                    ++i;
                if (in(i + 1, 0x30, 0x7E))
                    ++i;
            }
            continue;
        }
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
            continue;
        plain += static_cast<char>(c);
    }
    auto trimmed = without_blank_ends(plain);
    // The start of the last `max_lines` lines.
    std::size_t lines = 1;
    for (auto at = trimmed.size(); at-- > 0;) {
        if (trimmed[at] == '\n' && ++lines > max_lines) {
            trimmed.remove_prefix(at + 1);
            break;
        }
    }
    if (trimmed.size() <= max_bytes)
        return std::string(without_blank_ends(trimmed));
    auto start = trimmed.size() - max_bytes;
    // Continuation bytes are 10xxxxxx: move on to the start of a character.
    while (start < trimmed.size() && (static_cast<unsigned char>(trimmed[start]) & 0xC0) == 0x80)
        ++start;
    auto tail = trimmed.substr(start);
    if (trimmed[start - 1] != '\n') {
        auto line_end = tail.find('\n');
        if (line_end != std::string_view::npos && line_end + 1 < tail.size())
            tail.remove_prefix(line_end + 1);
    }
    return std::string(without_blank_ends(tail));
}

asio::awaitable<std::string> read_stderr_task(runtime::RunEvents events, asio::posix::stream_descriptor pipe, std::shared_ptr<AgentProcess> agent)
{
    try {
        auto all = std::make_shared<std::string>();
        // Whichever ends first: the pipe, or the time allowed after the
        // agent's exit. The other is cancelled, and what was read is kept.
        co_await (read_to_end(std::move(pipe), all) || after_exit(std::move(agent)));
        if (all->empty())
            co_return std::string();
        auto text = decode_text_bytes(*all);
        auto trimmed = std::string(unicode::trim(text));
        if (!trimmed.empty())
            events.debug("[stderr] " + trimmed);
        co_return trimmed;
    } catch (std::exception const& e) {
        // A failure (out of memory for a huge standard error) is reported
        // where a developer looks.
        events.debug(std::string("[stderr] reading failed: ") + e.what());
    }
    co_return std::string();
}

}
