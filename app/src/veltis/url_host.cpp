/*
 * Turns the raw host text of a URL into one normalised spelling and its kind, or into nothing when
 * the text is refused. parse_host takes one of three roads: bracketed text is read and rewritten
 * as an IPv6 address, text of a non-special scheme is checked and percent-encoded, and the rest is
 * percent-decoded, mapped to ASCII and tested for an IPv4 address. The order on that last road
 * matters: escaped or full-width digits must be plain ASCII before the number test sees them, or
 * an address could pass as a domain. The only shared state is the IDNA handle, opened on first
 * need and then kept.
 */
#include "url_host.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/uidna.h>

#include "orvalt/core/hex_text.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::veltis::detail {

using HostKind = ParsedUrl::HostKind;

static bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// '%' is not in this set, so an opaque host may carry escapes; the domain check adds it.
static bool is_forbidden_host_code_point(unsigned char c)
{
    switch (c) {
    // clang-format off
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        // clang-format on
        return true;
    default:
        return false;
    }
}

// The text is already decoded here, so a '%' that is left came from an escaped one: "%2541"
// becomes "%41" and is refused, not decoded twice.
static bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Numbers past this are invalid in every position, so the parse can stop
// growing them instead of overflowing.
constexpr std::uint64_t IPV4_NUMBER_CEILING = std::uint64_t(1) << 33;

// The prefix picks the radix: "0x7f" is 127, "010" is octal 8, and "08" fails because 8 is no
// octal digit. A bare "0x" has no digits left and counts as 0.
static std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = hex_digit_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix)
            return std::nullopt;
        // The radix is at most 16 and the old value at most 2^33, so the product fits easily in 64
        // bits. The loop goes on after clamping, because a bad digit further on must still fail
        // the parse.
        value = value * radix + static_cast<unsigned>(digit);
        if (value > IPV4_NUMBER_CEILING)
            value = IPV4_NUMBER_CEILING;
    }
    return value;
}

// Returns at least one part, even for empty input, so callers may use back() unchecked. "a." gives
// "a" and an empty part. The parts are views into `input` and must not outlive it.
static std::vector<std::string_view> split_dots(std::string_view input)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = input.find('.', start);
        parts.push_back(input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

// Decides whether the host has to be an IPv4 address. Only the last label counts, after one
// trailing dot is dropped: "foo.0x1" qualifies, and then fails in parse_ipv4 instead of passing as
// a domain.
static bool ends_in_a_number(std::string_view input)
{
    auto parts = split_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    auto last = parts.back();
    // The digit test is needed beside the number parse: "09" is not valid octal, yet it must count
    // as a number so that the host is refused.
    bool all_digits = !last.empty();
    for (char c : last)
        all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

static std::optional<std::string> parse_ipv4(std::string_view input)
{
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit)
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty())
            text += '.';
        text += std::to_string((address >> shift) & 0xFF);
    }
    return text;
}

// `piece` is the next slot to fill, and `compress` the slot just after the "::", if there was one.
// Slots nobody writes stay zero.
static std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // The end reads as -1, so looking ahead stays inside the view. The cast keeps a 0xFF byte from
    // looking like the end.
    auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress)
                return std::nullopt;
            ++p;
            // The "::" takes a slot of its own, as it stands for at least one zero piece. A second
            // one is refused above, since the split of zeros between the two would be ambiguous.
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hex begin an IPv4 tail, so step back and read them as
            // decimal. The tail fills two pieces, hence no room when more than six are taken.
            p -= length;
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p))))
                    return std::nullopt;
                while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
                    unsigned number = static_cast<unsigned>(at(p) - '0');
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share a piece, high byte first: "127.0" becomes 0x7F00. The
                // slot advances after the second and the fourth.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end is an error, as in "1:". For "1::" the second colon is
            // still there and the next round takes it.
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Pieces after the "::" were stored right behind it and now move to the end, last one
        // first. "1::2" holds 1, 0, 2 with `compress` at 2, so one swap brings the 2 to slot 7 and
        // leaves zeros between.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

static std::string serialise_ipv6(std::array<std::uint16_t, 8> const& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 with a strict comparison leaves a lone zero alone and lets the earlier of two
    // equal runs win: 1:0:0:2:3:0:0:4 is written 1::2:3:0:0:4.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0)
            continue;
        ignore_zero = false;
        if (compress == i) {
            // The piece before has already written its ':', so one more completes the "::", except
            // at the very start.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        std::string piece;
        // A zero piece makes no rounds here and leaves the string empty, which is why "0" is put
        // in below.
        for (unsigned v = address[i]; v != 0; v /= 16)
            piece.insert(piece.begin(), digits[v % 16]);
        out += piece.empty() ? "0" : piece;
        if (i != 7)
            out += ':';
    }
    return out + "]";
}

struct UidnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The standard's "domain to ASCII" with beStrict false: UTS #46 without
// STD3 rules, hyphen checks or length checks, non-transitional.
static std::optional<std::string> domain_to_ascii(std::string const& domain)
{
    bool plain_ascii = true;
    for (char c : domain)
        plain_ascii = plain_ascii && static_cast<unsigned char>(c) < 0x80;
    if (plain_ascii) {
        std::string lower;
        for (char c : domain)
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // An "xn--" label is ASCII but its punycode may be invalid, so it still has to go through
        // ICU. Testing the lower-case copy also catches "XN--".
        bool has_ace_label = lower.rfind("xn--", 0) == 0 || lower.find(".xn--") != std::string::npos;
        if (!has_ace_label)
            return lower.empty() ? std::nullopt : std::optional(lower);
    }

    // A failed open is kept as null for the life of the program, so hosts that need the mapping
    // are then refused each time.
    static std::unique_ptr<UIDNA, UidnaCloser> const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UIDNA, UidnaCloser> handle(uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status));
        if (U_FAILURE(status))
            handle.reset();
        return handle;
    }();
    if (!idna)
        return std::nullopt;

    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    auto length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
        out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so one retry is enough. The status must be
    // reset first, because ICU functions do nothing when handed a failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), '\0');
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
            out.data(), static_cast<int32_t>(out.size()), &info, &status);
    }
    // ICU reports these faults whatever the options, so they are masked out here. A name that maps
    // to nothing, such as a lone soft hyphen, is still refused by the length test.
    constexpr std::uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
        | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
        | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~IGNORED) != 0 || length <= 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". '%' itself passes unchanged, which keeps
// existing escapes from being encoded twice.
static std::string percent_encode_c0(std::string_view input)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : input) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<ParsedHost> parse_host(std::string_view input, bool is_special)
{
    // This comes before the scheme test, so IPv6 addresses are normalised for non-special schemes
    // too.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::nullopt;
        return ParsedHost { HostKind::Ipv6, serialise_ipv6(*address) };
    }
    if (!is_special) {
        for (char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
                return std::nullopt;
        }
        // Only a non-special scheme may have an empty host; for a special one domain_to_ascii
        // refuses the empty text.
        if (input.empty())
            return ParsedHost { HostKind::Empty, {} };
        return ParsedHost { HostKind::Opaque, percent_encode_c0(input) };
    }

    // Decoding without a byte-order mark would turn invalid UTF-8 into
    // U+FFFD, which the IDNA mapping refuses anyway.
    auto domain = percent_decode(input);
    if (!unicode::is_valid_utf8(domain))
        return std::nullopt;
    auto ascii = domain_to_ascii(domain);
    if (!ascii)
        return std::nullopt;
    // Checked after the mapping, because decoding can bring in delimiters: "a%2Fb" has become
    // "a/b" by now.
    for (char c : *ascii) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    // There is no falling back to a domain from here: "1.2.3.4.5" ends in a number, has too many
    // parts and fails.
    if (ends_in_a_number(*ascii)) {
        auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4)
            return std::nullopt;
        return ParsedHost { HostKind::Ipv4, *ipv4 };
    }
    return ParsedHost { HostKind::Domain, *ascii };
}

}
