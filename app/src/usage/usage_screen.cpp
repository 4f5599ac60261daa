/*
 * Reads usage figures off a terminal screen whose escape codes are already stripped, and turns
 * them into JSON. parse_usage_screen flattens the text to one line, looks for each heading and
 * cuts the body at the next stop text; the read functions then pick percentage, reset time and
 * spending out of that slice. A figure that cannot be read stays empty and becomes null in the
 * JSON, so one missing value does not cost the rest of its section.
 */
#include "orvalt/usage/usage_screen.hpp"

#include <algorithm>
#include <array>

#include "orvalt/core/unicode.hpp"

namespace orvalt::usage {

namespace {

struct Heading {
    std::string_view search;
    std::string_view title;
};

// A terminal program often moves the cursor instead of writing a blank, and
// stripping the moves leaves the words joined; the joined forms serve only
// when the spaced one is missing.
constexpr std::array<Heading, 6> HEADINGS { {
    { "Current session", "Current session" },
    { "Currentsession", "Current session" },
    { "Current week", "Current week" },
    { "Currentweek", "Current week" },
    { "Extra usage", "Extra usage" },
    { "Extrausage", "Extra usage" },
} };

// A section's body ends at the nearest of these. The headings are listed too, since without them
// one section could pick up the figures of the next.
constexpr std::array<std::string_view, 11> STOP_TEXTS {
    // clang-format off
    "Current session", "Currentsession", "Current week", "Currentweek", "Extra usage", "Extrausage",
    "What's contributing", "What'scontributing", "Scanning", "Last 24h", "d to day",
    // clang-format on
};

constexpr std::array<std::string_view, 4> RESET_END_MARKERS { "Current", "Extra", "What", "Esc" };

constexpr std::size_t RESET_TEXT_LIMIT = 60;
constexpr std::size_t SPENT_TEXT_LIMIT = 30;
constexpr std::string_view MIDDLE_DOT = "\u00b7";

std::string flatten(std::string_view text)
{
    std::string flat;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        auto end = std::min(text.find('\n', begin), text.size());
        // Trimming also takes the carriage return of a CR LF break.
        auto line = unicode::trim(text.substr(begin, end - begin));
        if (!line.empty()) {
            if (!flat.empty())
                flat.push_back(' ');
            flat.append(line);
        }
        // On the last line end equals text.size(), so begin passes it and the loop stops. Text
        // that ends in a newline gets one more, empty round, which adds nothing.
        begin = end + 1;
    }
    return flat;
}

// The longest prefix of at most `limit` bytes that ends between two
// characters.
std::string_view prefix_on_boundary(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[cut] is the first byte left out; while it continues a character, the cut moves back.
    // With a limit of 4, "abc" and a two-byte character come to 5 bytes, and the cut falls from 4
    // to 3, leaving "abc".
    auto cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::optional<std::uint32_t> read_percent(std::string_view section)
{
    auto sign = section.find('%');
    if (sign == std::string_view::npos)
        return std::nullopt;
    // Only the digits directly before the first percent sign count: "42% used" gives 42, while "42
    // %" gives nothing.
    auto begin = sign;
    while (begin > 0 && section[begin - 1] >= '0' && section[begin - 1] <= '9')
        --begin;
    if (begin == sign)
        return std::nullopt;
    std::uint64_t value = 0;
    for (auto pos = begin; pos < sign; ++pos) {
        value = value * 10 + static_cast<std::uint64_t>(section[pos] - '0');
        // Checked after each digit, so the 64-bit value cannot wrap, however long the run of
        // digits is.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string_view skip_white_space(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto next = pos;
        if (!unicode::is_white_space(unicode::next_char(text, next)))
            break;
        pos = next;
    }
    return text.substr(pos);
}

std::optional<std::string> read_resets(std::string_view section)
{
    auto found = section.find("Resets");
    std::size_t skip = 6;
    if (found == std::string_view::npos) {
        // This spelling is tried only when the first is absent; skip follows the length of the
        // word found.
        found = section.find("Reses");
        skip = 5;
    }
    if (found == std::string_view::npos)
        return std::nullopt;
    auto rest = section.substr(found + skip);
    while (!rest.empty() && rest.front() == 's')
        rest.remove_prefix(1);
    rest = skip_white_space(rest);

    // The markers are tried in this order and the first that occurs at all
    // cuts, even when a later one occurs earlier in the text.
    std::optional<std::size_t> cut;
    for (auto marker : RESET_END_MARKERS) {
        if (auto at = rest.find(marker); at != std::string_view::npos) {
            cut = at;
            break;
        }
    }
    auto text = cut ? rest.substr(0, *cut) : prefix_on_boundary(rest, RESET_TEXT_LIMIT);

    text = unicode::trim(text);
    // Drops separators at the end but keeps those inside the text. The second trim takes the blank
    // that stood before them, so "3pm ·" becomes "3pm".
    while (text.size() >= MIDDLE_DOT.size() && text.substr(text.size() - MIDDLE_DOT.size()) == MIDDLE_DOT)
        text.remove_suffix(MIDDLE_DOT.size());
    text = unicode::trim(text);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> read_spent(std::string_view body)
{
    auto dollar = body.find('$');
    if (dollar == std::string_view::npos)
        return std::nullopt;
    auto rest = body.substr(dollar);
    constexpr std::string_view SPENT = "spent";
    auto word = rest.find(SPENT);
    // The word itself is kept: "$5.00 spent today" gives "$5.00 spent".
    auto text = word != std::string_view::npos ? rest.substr(0, word + SPENT.size()) : prefix_on_boundary(rest, SPENT_TEXT_LIMIT);
    text = unicode::trim(text);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

std::size_t body_end(std::string_view flat, std::size_t body_begin)
{
    auto end = flat.size();
    for (auto stop : STOP_TEXTS) {
        // The search starts behind the heading, so a heading does not end its own body. The
        // smallest position wins, whatever the order of the list.
        if (auto at = flat.find(stop, body_begin); at != std::string_view::npos)
            end = std::min(end, at);
    }
    return end;
}

}

json::Value to_json(UsageSection const& section)
{
    json::Value object = json::Value::object();
    object["title"] = section.title;
    object["percent"] = section.percent ? json::Value(*section.percent) : json::Value(nullptr);
    object["resets"] = section.resets ? json::Value(*section.resets) : json::Value(nullptr);
    object["spent"] = section.spent ? json::Value(*section.spent) : json::Value(nullptr);
    return object;
}

json::Value to_json(UsageReport const& report)
{
    json::Value sections = json::Value::array();
    for (auto const& section : report.sections)
        sections.push_back(to_json(section));
    json::Value object = json::Value::object();
    object["sections"] = std::move(sections);
    return object;
}

std::vector<UsageSection> parse_usage_screen(std::string_view stripped)
{
    auto const flat = flatten(stripped);
    std::vector<UsageSection> sections;
    // Sections come out in the order of HEADINGS, not of the screen, and only the first occurrence
    // of each search text is used.
    for (auto const& heading : HEADINGS) {
        auto found = flat.find(heading.search);
        if (found == std::string::npos)
            continue;
        bool reported = std::any_of(sections.begin(), sections.end(), [&](auto const& s) { return s.title == heading.title; });
        if (reported)
            continue;

        auto body_begin = found + heading.search.size();
        auto body = std::string_view(flat).substr(body_begin, body_end(flat, body_begin) - body_begin);
        auto section_text = std::string(heading.search) + " " + std::string(body);

        UsageSection section;
        section.title = heading.title;
        section.percent = read_percent(section_text);
        section.resets = read_resets(section_text);
        if (heading.title.find("Extra") != std::string_view::npos)
            section.spent = read_spent(body);
        sections.push_back(std::move(section));
    }
    return sections;
}

}
