/*
 * Plays a scripted terminal session in one pass: record the start, switch the terminal to raw
 * mode, draw the prompt, wait for the typed command, draw the usage figures and wait for the end.
 * The words in FAKE_TUI_MODE add, drop or cut short steps of that pass. Keyboard sits between the
 * other two helpers, passing what it reads to Recorder and echoing it through Screen. Screen is
 * also shared with the optional spinner thread, so output from both goes through its lock.
 */
#include "tty_mode.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Splits the list at commas, dropping empty words and duplicates: "trust,,spinner" gives trust and
// spinner. Blanks are not trimmed, so "trust, spinner" yields " spinner", which matches no mode.
std::set<std::string> read_modes()
{
    std::set<std::string> modes;
    std::string_view list = std::getenv("FAKE_TUI_MODE") ? std::getenv("FAKE_TUI_MODE") : "";
    while (!list.empty()) {
        auto comma = list.find(',');
        auto word = list.substr(0, comma);
        if (!word.empty())
            modes.emplace(word);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return modes;
}

// Writes to the terminal from the main thread and the spinner alike; a write
// after the terminal is gone fails and is of no interest.
class Screen {
public:
    void draw(std::string_view bytes)
    {
        // Held for the whole call, so a spinner frame can fall between two calls but not inside
        // one, even when write takes the bytes in several parts.
        std::lock_guard lock(m_mutex);
        while (!bytes.empty()) {
            auto written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // The way a program flushes a big frame: in pieces, so that an escape
    // sequence or a character may be cut between two reads of the other side.
    void draw_in_pieces(std::string_view bytes)
    {
        // A frame of 150 bytes goes out as 61, 61 and 28. The pause after each piece gives the
        // other side time to read it separately.
        constexpr std::size_t PIECE = 61;
        for (std::size_t pos = 0; pos < bytes.size(); pos += PIECE) {
            draw(bytes.substr(pos, PIECE));
            std::this_thread::sleep_for(2ms);
        }
    }

private:
    std::mutex m_mutex;
};

// Opens and closes its file on every call, so what was recorded is already written out when the
// process is killed or leaves through _Exit. With the variable unset or empty, nothing is
// recorded.
class Recorder {
public:
    Recorder()
    {
        if (auto const* path = std::getenv("FAKE_CLAUDE_RECORD"))
            m_path = path;
    }
    void line(std::string_view key, std::string_view value)
    {
        if (m_path.empty())
            return;
        std::ofstream out(m_path, std::ios::app);
        out << key << '=' << value << '\n';
    }
    void input(std::string_view bytes)
    {
        if (m_path.empty())
            return;
        std::ofstream out(m_path + ".input", std::ios::app | std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string m_path;
};

// Called before any mode takes effect, so even a run that exits at once leaves these lines. Rows
// and columns appear only if standard input is a terminal that reports its size.
void record_start(Recorder& recorder, int argc)
{
    recorder.line("pid", std::to_string(::getpid()));
    recorder.line("argc", std::to_string(argc));
    char cwd[4096];
    recorder.line("cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "?");
    auto const* config = std::getenv("CLAUDE_CONFIG_DIR");
    recorder.line("CLAUDE_CONFIG_DIR", config ? config : "(unset)");
    auto const* term = std::getenv("TERM");
    recorder.line("TERM", term ? term : "(unset)");
    struct winsize size { };
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) {
        recorder.line("rows", std::to_string(size.ws_row));
        recorder.line("columns", std::to_string(size.ws_col));
    }
}

struct Figures {
    std::string_view session_percent;
    std::string_view week_percent;
    std::string_view spent;
};

// The two sets share no value, so a reader that takes its figures from the start-up screen gives
// itself away: it reports 77 where the answer to "/usage" says 3.
constexpr Figures PROBED { "3", "45", "$12.34 / $50.00" };
constexpr Figures AT_START { "77", "88", "$99.00 / $99.00" };

std::string usage_screen(Figures const& figures, bool joined)
{
    // With `joined`, the blank becomes "cursor right by one". It looks the same on a screen, but a
    // reader that merely strips escapes gets "Currentsession".
    auto words = [joined](std::string_view first, std::string_view second) {
        return std::string(first) + (joined ? "\x1b[1C" : " ") + std::string(second);
    };
    std::string s;
    s += "\x1b[2J\x1b[H\x1b(B\x1b[m";
    s += "\x1b[1m Settings:\x1b[22m  Status   Config   \x1b[7m Usage \x1b[27m\r\n\r\n";
    // A placeholder that the real screen overwrites from the line's start.
    s += "\x1b[2mLoading usage data\u2026\x1b[22m\r\x1b[2K";
    s += "\x1b[1m" + words("Current", "session") + "\x1b[22m\r\n";
    // Here the gap before "used" is a cursor move whatever `joined` says, while the weekly line
    // below has a plain blank, so a reader meets both forms on every screen.
    s += "\x1b[32m\u2588\u2588\x1b[90m\u2591\u2591\u2591\u2591\x1b[39m\x1b[1C" + std::string(figures.session_percent) + "%\x1b[1Cused\r\n";
    s += "\x1b[2mResets 9pm (Europe/Rome)\x1b[22m\r\n\r\n";
    s += "\x1b[1m" + words("Current", "week") + " (all models)\x1b[22m\r\n";
    s += "\x1b[32m\u2588\u2588\u2588\u2588\x1b[39m " + std::string(figures.week_percent) + "% used\r\n";
    s += "\x1b[2mResets Oct 1 \u00b7\x1b[22m\r\n\r\n";
    // This heading starts with the same two words as the one for all models; only the part in
    // brackets tells the 12% below from the weekly figure that varies.
    s += "\x1b[1m" + words("Current", "week") + " (Sonnet only)\x1b[22m\r\n";
    s += "\x1b[32m\u2588\x1b[39m 12% used\r\n\r\n";
    s += "\x1b[1m" + words("Extra", "usage") + "\x1b[22m\r\n";
    s += "\x1b[33m" + std::string(figures.spent) + " spent\x1b[39m \u00b7 Resets Nov 1\r\n\r\n";
    // The link target travels inside an escape sequence and is not visible text; only "(details)"
    // shows on the screen.
    s += "What's contributing \x1b]8;;https://example.invalid/usage\x1b\\(details)\x1b]8;;\x1b\\\r\n";
    s += "\x1b[2mEsc to cancel\x1b[22m\x1b[?25l";
    // A redraw of one line in place, as a screen refresh does.
    s += "\x1b[5;1H\x1b[2K\x1b[32m\u2588\u2588\x1b[39m " + std::string(figures.session_percent) + "% used\x1b[50;1H";
    return s;
}

// clang-format off
constexpr std::string_view TRUST_QUESTION =
    "\x1b[2J\x1b[H\x1b[33m\u256d\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256e\x1b[39m\r\n"
    " Do\x1b[1Cyou trust the files in this folder?\r\n\r\n"
    " \x1b[36m\u276f 1. Yes, proceed\x1b[39m\r\n   2. No, exit\r\n";

constexpr std::string_view PROMPT_BOX =
    "\x1b[2J\x1b[H\u256d\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256e\r\n"
    "\u2502 > \x1b[7m \x1b[27m\r\n\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u256f\r\n"
    "\x1b[2m  ? for shortcuts\x1b[22m";
// clang-format on

class Keyboard {
public:
    // Keeps references to both arguments, so they must outlive the keyboard.
    Keyboard(Recorder& recorder, Screen& screen)
        : m_recorder(recorder)
        , m_screen(screen)
    {
    }
    // Reads keys until `typed` holds `wanted`; false when the terminal is
    // gone. Typed keys are echoed into the prompt line, as the real screen does.
    bool read_until(std::string_view wanted, bool echo)
    {
        // Searches everything typed since the last match, so a command that arrives in several
        // reads is still found. Keys typed ahead count too: if "\r/usage\r" comes in one read,
        // waiting for "\r" moves m_seen to 1, and the next wait finds "/usage\r" without reading.
        while (m_typed.find(wanted, m_seen) == std::string::npos) {
            char buffer[256];
            auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            std::string_view chunk(buffer, static_cast<std::size_t>(got));
            m_recorder.input(chunk);
            m_typed += chunk;
            // Row 2, column 5 is the cell just after "> " in PROMPT_BOX; a change to the box's
            // layout has to be matched here.
            if (echo)
                m_screen.draw("\x1b[2;5H" + std::string(chunk) + "\x1b[K");
        }
        m_seen = m_typed.find(wanted, m_seen) + wanted.size();
        return true;
    }

private:
    Recorder& m_recorder;
    Screen& m_screen;
    std::string m_typed;
    std::size_t m_seen = 0;
};

// Each frame saves the cursor, draws on row 49 and restores the cursor, all in one draw call, so
// the main thread's drawing carries on where it was. An interval that is not a number counts as 0,
// which means no pause between frames.
void spin(Screen& screen, std::atomic<bool>& running)
{
    constexpr std::string_view FRAMES[] = { "\u280b", "\u2819", "\u2839", "\u2838", "\u283c", "\u2834" };
    auto const* interval_text = std::getenv("FAKE_TUI_SPINNER_MS");
    auto interval = std::chrono::milliseconds(interval_text ? std::atoi(interval_text) : 50);
    for (std::size_t frame = 0; running; ++frame) {
        screen.draw("\x1b[s\x1b[49;1H\x1b[33m" + std::string(FRAMES[frame % 6]) + "\x1b[39m Thinking\x1b[u");
        std::this_thread::sleep_for(interval);
    }
}

// The terminal is gone. A program that ignores the hang-up stays until it is
// killed; any other one ends.
[[noreturn]] void terminal_gone(bool ignore_hup)
{
    // Closing the terminal is not enough to end the process in this case; SIGTERM is ignored as
    // well, so it takes SIGKILL.
    while (ignore_hup) // NOLINT(bugprone-infinite-loop): waits for the signal that kills it
        ::pause();
    std::_Exit(0);
}

}

int run_tty_mode(int argc, char**)
{
    auto modes = read_modes();
    auto has = [&](char const* mode) { return modes.count(mode) != 0; };
    Recorder recorder;
    record_start(recorder, argc);
    if (has("exit_at_once"))
        return 0;
    bool ignore_hup = has("ignore_hup");
    if (ignore_hup) {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
    }

    // Raw mode delivers the return key as "\r", which the waits below look for; in the usual line
    // mode it would arrive as "\n". It also turns off the terminal's own echo and its output
    // processing, hence the explicit "\r\n" in the screens.
    struct termios mode { };
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }

    Screen screen;
    Keyboard keyboard(recorder, screen);
    screen.draw("\x1b]0;claude\x07\x1b[?1049h\x1b[?25l");

    std::atomic<bool> spinning = has("spinner");
    std::thread spinner;
    // std::ref is needed because a thread copies its arguments, and neither the screen's mutex nor
    // the atomic flag can be copied.
    if (spinning)
        spinner = std::thread(spin, std::ref(screen), std::ref(spinning));
    // The spinner runs until the process ends; it is never joined.
    if (spinner.joinable())
        spinner.detach();

    if (has("startup_usage"))
        screen.draw_in_pieces(usage_screen(AT_START, has("joined")));
    if (has("trust")) {
        screen.draw(TRUST_QUESTION);
        // The answer itself is not checked: any input up to a carriage return moves on to the
        // prompt.
        if (!keyboard.read_until("\r", false))
            terminal_gone(ignore_hup);
    }
    screen.draw(PROMPT_BOX);
    if (!keyboard.read_until("/usage\r", true))
        terminal_gone(ignore_hup);
    if (has("exit_after_usage"))
        return 0;
    // When silent, the program still stays alive and keeps reading, so the other side gets no end
    // of file to tell it that no answer is coming.
    if (!has("silent"))
        screen.draw_in_pieces(usage_screen(PROBED, has("joined")));
    // Keeps reading and recording keys until the terminal goes away. The explicit length matters:
    // built from the pointer alone, the view would stop at the leading zero byte and be empty, and
    // an empty string is found at once.
    keyboard.read_until(std::string_view("\0never", 6), false);
    terminal_gone(ignore_hup);
}
