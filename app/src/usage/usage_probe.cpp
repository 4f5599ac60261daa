#include "orvalt/usage/usage_probe.hpp"

#include <array>
#include <filesystem>
#include <thread>

#include "orvalt/core/error.hpp"
#include "orvalt/core/home_folder.hpp"
#include "orvalt/platform/pseudo_terminal.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::usage {

namespace {

using platform::ByteChannel;
using platform::PseudoTerminal;
using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 4> TRUST_TEXTS { "trust", "Trust", "proceed", "Do you" };

// The probe's home is USERPROFILE, else HOME; the agent starts in its
// `.claude` folder when that exists, else where this process is.
std::optional<std::filesystem::path> agent_working_folder()
{
    auto home = core::home_folder(core::HomeOrder::UserProfileFirst);
    if (!home)
        return std::nullopt;
    auto folder = *home / ".claude";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return std::nullopt;
    return folder;
}

std::string screen_text(std::string const& bytes)
{
    return strip_ansi(unicode::to_valid_utf8(bytes));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool asks_trust(std::string_view start_text)
{
    for (auto text : TRUST_TEXTS) {
        if (contains(start_text, text))
            return true;
    }
    return false;
}

bool is_complete(std::string_view text)
{
    return (contains(text, "Extra usage") || contains(text, "Extrausage"))
        && (contains(text, "Current week") || contains(text, "Currentweek"))
        && contains(text, "Resets");
}

// Receives into `buffer` until a receive waits `quiet` in vain or the channel
// is closed, and in any case no longer than `limit`.
void drain(ByteChannel& output, std::string& buffer, ProbeTiming::Duration quiet, ProbeTiming::Duration limit)
{
    auto const deadline = Clock::now() + limit;
    for (;;) {
        auto const now = Clock::now();
        if (now >= deadline)
            return;
        auto received = output.receive_for(std::min<Clock::duration>(quiet, deadline - now));
        if (received.status != ByteChannel::Status::Chunk)
            return;
        buffer += received.bytes;
    }
}

// The keys before "/usage" matter only to an agent that asks; a failure to
// type them shows up, if at all, when "/usage" is typed.
void type_ignoring_failure(PseudoTerminal& terminal, std::string_view keys)
{
    try {
        terminal.write(keys);
    } catch (Error const&) {
    }
}

void answer_start_screen(PseudoTerminal& terminal, ByteChannel& output, ProbeTiming const& timing)
{
    std::string start;
    std::this_thread::sleep_for(timing.start_wait);
    drain(output, start, timing.start_quiet, timing.drain_limit);
    if (asks_trust(screen_text(start))) {
        type_ignoring_failure(terminal, "y\r");
        std::this_thread::sleep_for(timing.trust_wait);
        drain(output, start, timing.trust_quiet, timing.drain_limit);
    } else {
        type_ignoring_failure(terminal, "\r");
        std::this_thread::sleep_for(timing.bare_return_wait);
    }
    std::this_thread::sleep_for(timing.settle_wait);
    // What the start screen shows from here on is read only to keep it out
    // of the capture: a usage screen drawn during start-up is not the answer.
    drain(output, start, timing.settle_quiet, timing.drain_limit);
}

std::string capture_usage_screen(ByteChannel& output, ProbeTiming const& timing)
{
    std::string capture;
    auto const deadline = Clock::now() + timing.capture_limit;
    std::uint32_t misses = 0;
    while (Clock::now() < deadline) {
        auto received = output.receive_for(timing.receive_timeout);
        switch (received.status) {
        case ByteChannel::Status::Chunk:
            capture += received.bytes;
            misses = 0;
            // The whole capture is decoded again each time: an escape
            // sequence or a character may span two chunks.
            if (is_complete(screen_text(capture))) {
                std::this_thread::sleep_for(timing.complete_wait);
                drain(output, capture, timing.complete_quiet, timing.drain_limit);
                return capture;
            }
            break;
        case ByteChannel::Status::Timeout:
            ++misses;
            if (misses >= (capture.empty() ? timing.misses_while_empty : timing.misses_after_bytes))
                return capture;
            break;
        case ByteChannel::Status::Closed:
            return capture;
        }
    }
    return capture;
}

}

UsageReport run_usage_probe(std::string binary, std::optional<std::string> config_dir, ProbeTiming const& timing)
{
    auto environment = PseudoTerminal::inherited_environment();
    if (config_dir && !config_dir->empty())
        PseudoTerminal::set_variable(environment, "CLAUDE_CONFIG_DIR", *config_dir);

    // The terminal's owner closes it, stops the agent and reaps it on every
    // way out of here, the failures included.
    auto terminal = PseudoTerminal::start({
        .program = std::move(binary),
        .arguments = {},
        .working_folder = agent_working_folder(),
        .environment = std::move(environment),
        .size = { .rows = PROBE_ROWS, .columns = PROBE_COLUMNS },
    });
    auto output = terminal->output();

    answer_start_screen(*terminal, *output, timing);
    try {
        terminal->write("/usage\r");
    } catch (Error const&) {
        // Not killed: closing the terminal hangs the agent's session up.
        terminal->close(timing.stop_grace);
        throw;
    }
    auto capture = capture_usage_screen(*output, timing);
    terminal->kill();

    UsageReport report { parse_usage_screen(screen_text(capture)) };
    terminal->close(timing.stop_grace);
    return report;
}

}
