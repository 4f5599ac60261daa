#pragma once

// The usage figures of one run, stored as its lines carry them. The agent
// reports usage on most of its lines, so the run keeps one connection and
// one prepared statement for them instead of opening a connection per line.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvalt/records/session_usage.hpp"

namespace orvalt::storage {

class UsageWriter {
public:
    UsageWriter();
    UsageWriter(UsageWriter&&) noexcept;
    UsageWriter& operator=(UsageWriter&&) noexcept;
    ~UsageWriter();

    // As update_session_usage. The connection is opened at the first call
    // and kept until the writer goes; after a failure (thrown as Error) the
    // next call opens a fresh one. Figures equal to those this writer last
    // stored for the same session are not written again: the row holds them
    // already, since nothing but the session's one run writes them.
    void update(std::string_view session_id, SessionUsage const&);

private:
    struct Open;
    struct Stored {
        std::int64_t input_tokens;
        std::int64_t output_tokens;
        std::int64_t cache_read_tokens;
        std::int64_t cache_write_tokens;
        std::optional<double> total_cost_usd;

        bool operator==(Stored const&) const;
    };

    std::unique_ptr<Open> m_open;
    // What the last update stored, and for which session; none after a
    // failure.
    std::optional<Stored> m_last;
    std::string m_last_session;
};

}
