#include "page_text.hpp"

#include "orvalt/core/unicode.hpp"

namespace orvalt::host {

std::string page_text(std::string text)
{
    if (!unicode::is_valid_utf8(text))
        text = unicode::to_valid_utf8(text);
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

}
