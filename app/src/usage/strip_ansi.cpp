#include "orvalt/usage/usage_screen.hpp"

namespace orvalt::usage {

namespace {

constexpr char ESC = '\x1b';
constexpr char BEL = '\x07';

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of an operating-system command starting at `pos` (just after
// "ESC ]"): the position after its terminator, or the end of the text. The
// string terminator U+009C counts only as the whole character (C2 9C); the
// text is valid UTF-8, so a C2 byte here always starts a character.
std::size_t skip_operating_system_command(std::string_view text, std::size_t pos)
{
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == BEL || c == '\\')
            return pos + 1;
        if (c == '\xc2' && pos + 1 < text.size() && text[pos + 1] == '\x9c')
            return pos + 2;
    }
    return text.size();
}

// A control sequence runs up to and including the first ASCII letter, so a
// sequence ended by another final byte ("ESC [2~") takes the next letter with
// it; the screen parser copes with that.
std::size_t skip_control_sequence(std::string_view text, std::size_t pos)
{
    for (; pos < text.size(); ++pos) {
        if (is_ascii_letter(text[pos]))
            return pos + 1;
    }
    return text.size();
}

}

std::string strip_ansi(std::string_view text)
{
    // The probe strips the whole growing capture after every chunk, so this
    // is one pass into an output reserved at the input's size.
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char c = text[pos];
        if (c != ESC) {
            out.push_back(c);
            ++pos;
            continue;
        }
        if (pos + 1 >= text.size())
            break;
        char next = text[pos + 1];
        if (next == ']')
            pos = skip_operating_system_command(text, pos + 2);
        else if (next == '[')
            pos = skip_control_sequence(text, pos + 2);
        else
            ++pos; // only the ESC goes; the next character is read as usual
    }
    return out;
}

}
