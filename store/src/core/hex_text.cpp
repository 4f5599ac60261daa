/*
 * Reads hex digits of either case and undoes percent encoding.
 */
#include "orvalt/core/hex_text.hpp"

namespace orvalt::inline core {

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Both digits must be there, or the % is copied as it stands: "%41" gives "A", but "%4"
        // and "%zz" come out unchanged.
        int high = input[i] == '%' && i + 2 < input.size() ? hex_digit_value(input[i + 1]) : -1;
        int low = high >= 0 ? hex_digit_value(input[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}
