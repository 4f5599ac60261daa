#include "title.hpp"

#include "orvalt/core/unicode.hpp"

namespace orvalt::commands {

static constexpr std::size_t TITLE_MAX_BYTES = 200;
static constexpr std::size_t TITLE_MAX_CHARACTERS = 200;
static constexpr std::size_t ARG_LOG_WHOLE_BYTES = 120;
static constexpr std::size_t ARG_LOG_CUT_BYTES = 80;

std::string clean_title(std::string_view title)
{
    std::string kept;
    kept.reserve(title.size());
    // Bytes below 0x20 never occur inside a multi-byte UTF-8 sequence, so
    // filtering bytes filters exactly those characters.
    for (char c : title) {
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
            kept += c;
    }
    std::string result(unicode::trim(kept));
    if (result.size() <= TITLE_MAX_BYTES)
        return result;
    std::size_t pos = 0;
    for (std::size_t count = 0; count < TITLE_MAX_CHARACTERS && pos < result.size(); ++count)
        unicode::next_char(result, pos);
    result.resize(pos);
    return result;
}

std::string format_arg_log(std::size_t index, std::string_view argument)
{
    std::string out = "[arg" + std::to_string(index) + "] ";
    if (argument.size() <= ARG_LOG_WHOLE_BYTES) {
        out += argument;
        return out;
    }
    std::size_t cut = ARG_LOG_CUT_BYTES;
    // Move back to the first byte of a character cut in two.
    while (cut > 0 && (static_cast<unsigned char>(argument[cut]) & 0xC0) == 0x80)
        --cut;
    out += argument.substr(0, cut);
    out += "\u2026";
    return out;
}

}
