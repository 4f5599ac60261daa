#include "line_reader.hpp"

#include <cstring>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvalt::process {

namespace asio = boost::asio;

static constexpr std::size_t READ_BUFFER_SIZE = 8192;

std::optional<std::string> LineReader::take_line()
{
    auto const* begin = m_buffer.data() + m_start + m_scanned;
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a search for one byte in a buffer, not a text to copy
    auto const* found = static_cast<char const*>(std::memchr(begin, '\n', m_buffer.size() - m_start - m_scanned));
    if (!found) {
        m_scanned = m_buffer.size() - m_start;
        return std::nullopt;
    }
    auto end = static_cast<std::size_t>(found - m_buffer.data());
    auto line_end = end;
    if (line_end > m_start && m_buffer[line_end - 1] == '\r')
        --line_end;
    std::string line(m_buffer, m_start, line_end - m_start);
    m_start = end + 1;
    m_scanned = 0;
    return line;
}

asio::awaitable<std::optional<std::string>> LineReader::next_line()
{
    while (true) {
        if (auto line = take_line())
            co_return line;
        if (m_ended) {
            if (m_start == m_buffer.size())
                co_return std::nullopt;
            std::string last(m_buffer, m_start);
            if (!last.empty() && last.back() == '\r')
                last.pop_back();
            m_buffer.clear();
            m_start = m_scanned = 0;
            co_return last;
        }
        // Drop what was handed out before reading more, once per read and
        // not once per line.
        if (m_start > 0) {
            m_buffer.erase(0, m_start);
            m_start = 0;
        }
        auto old_size = m_buffer.size();
        m_buffer.resize(old_size + READ_BUFFER_SIZE);
        auto into = asio::buffer(m_buffer.data() + old_size, READ_BUFFER_SIZE);
        boost::system::error_code ec;
        std::size_t n = 0;
        if (m_stop_waiting) {
            // Only what is there now; "would block" ends the output too.
            m_pipe.non_blocking(true, ec);
            if (!ec)
                n = m_pipe.read_some(into, ec);
        } else {
            std::tie(ec, n) = co_await m_pipe.async_read_some(into, asio::as_tuple(asio::use_awaitable));
        }
        m_buffer.resize(old_size + n);
        if (ec)
            m_ended = true;
    }
}

void LineReader::close()
{
    boost::system::error_code ignored;
    m_pipe.close(ignored);
}

void LineReader::stop_waiting()
{
    m_stop_waiting = true;
    // A read waiting now completes as cancelled, which ends the output; one
    // that has its bytes already completes with them.
    boost::system::error_code ignored;
    m_pipe.cancel(ignored);
}

}
