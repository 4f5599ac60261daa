/*
 * Makes text fit for the page and cuts long text at character boundaries. The cutting relies on
 * valid UTF-8, so text is repaired before it is split.
 */
#include "page_text.hpp"

#include "orvalt/core/unicode.hpp"

namespace orvalt::host {

std::string page_text(std::string text)
{
    if (!unicode::is_valid_utf8(text))
        text = unicode::to_valid_utf8(text);
    // NUL is valid UTF-8 and passes the check above.
    if (text.find('\0') != std::string::npos) {
        std::string cleaned;
        cleaned.reserve(text.size());
        for (char c : text) {
            if (c == '\0')
                cleaned += "\uFFFD";
            else
                cleaned += c;
        }
        text = std::move(cleaned);
    }
    return text;
}

namespace {

bool continues_a_character(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}

std::size_t part_end(std::string_view text, std::size_t from, std::size_t most)
{
    if (from >= text.size() || text.size() - from <= most)
        return text.size();
    auto end = from + most;
    // With `most` 2, "a€" (1 + 3 bytes) backs up from 2 to 1; the next part backs up to its start
    // and takes all of "€".
    while (end > from && continues_a_character(text[end]))
        --end;
    if (end == from) {
        end = from + 1;
        while (end < text.size() && continues_a_character(text[end]))
            ++end;
    }
    return end;
}

}
