/*
 * Parses an absolute URL into its parts and decides whether its host is this machine. The text is
 * cleaned first, then one state machine walks it from left to right, collecting the current piece
 * in a buffer that is encoded, checked or stored when its delimiter arrives. Path segments are
 * kept in a list until the end so that dot segments can remove earlier ones. Any failure gives
 * nullopt. The host check compares the parsed host, not the raw text, so it relies on the form
 * that the host parser produces.
 */
#include "url.hpp"

#include <vector>

#include "orvalt/core/unicode.hpp"
#include "url_host.hpp"

// The basic URL parser of the WHATWG URL Standard, without a base URL and
// without a state override: only absolute URLs are read. It walks bytes, not
// code points; every delimiter is ASCII and every non-ASCII byte is
// percent-encoded, which gives the same result for valid UTF-8.

namespace orvalt::veltis {

namespace {

// Bytes are read as 0 to 255, so -1 cannot be mistaken for one of them.
constexpr int END = -1;

enum class State {
    // clang-format off
    SchemeStart, Scheme, SpecialAuthoritySlashes, PathOrAuthority, SpecialAuthorityIgnoreSlashes,
    Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
    // clang-format on
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Used for two decisions: a port equal to the scheme's default is not stored, and having a default
// makes a scheme special. "file" is special without one, which is why is_special_scheme names it.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme)
{
    return scheme == "file" || default_port(scheme).has_value();
}

// The sets below build on this one, which also covers 0x7F and every non-ASCII byte. None of them
// holds '%', so an escape already in the input, such as "%20", is not encoded twice.
bool in_c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) { return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool in_query_set(unsigned char c) { return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c)
{
    // The range from '[' to '^' takes in the backslash and ']' as well.
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

template<typename InSet>
void append_encoded(std::string& out, char ch, InSet in_set)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Without the cast a non-ASCII byte could be negative and index outside `digits`. Byte 0xC3
    // gives 12 and 3, written as "%C3".
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c)) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 0xF];
    } else {
        out += ch;
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// A dot may also be written as an escape in either case, so "%2E" counts as "." and ".%2e" as
// "..".
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s)
{
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") || equals_ignoring_case(s, "%2e%2e");
}
bool is_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|'); }
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Leading and trailing C0 controls and spaces go, and so do tabs and line
// breaks anywhere.
std::string preprocess(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
        --end;
    std::string out;
    for (char c : text.substr(begin, end - begin)) {
        if (c != '\t' && c != '\n' && c != '\r')
            out += c;
    }
    // The conversion comes last, so the parser walks valid UTF-8, which its byte-wise encoding
    // counts on.
    return unicode::to_valid_utf8(out);
}

// Serves one run: the states work on the members and the result is moved out at the end, so a
// second run would start from leftovers.
class Parser {
public:
    explicit Parser(std::string input)
        : m_input(std::move(input))
    {
    }

    std::optional<ParsedUrl> run();

private:
    int at(long index) const
    {
        // An index outside the text reads as END, so states may look one byte ahead without a
        // bounds check.
        return index >= 0 && index < static_cast<long>(m_input.size()) ? static_cast<unsigned char>(m_input[index]) : END;
    }
    bool special() const { return is_special_scheme(m_url.scheme); }
    // A backslash ends a path segment just for special schemes; elsewhere it is an ordinary byte.
    bool is_path_end(int c) const { return c == END || c == '/' || c == '?' || c == '#' || (special() && c == '\\'); }
    bool set_host(std::string_view text);
    void shorten_path();
    void end_path_segment(int c);

    std::string m_input;
    ParsedUrl m_url;
    std::vector<std::string> m_segments;
    bool m_opaque_path { false };
    // The piece being read. Each state leaves it empty for the next, except FileHost, which hands
    // a drive letter on to Path.
    std::string m_buffer;
};

bool Parser::set_host(std::string_view text)
{
    // Kind and text are set together, and a host that does not parse leaves both as they were.
    auto host = detail::parse_host(text, special());
    if (!host)
        return false;
    m_url.host_kind = host->kind;
    m_url.host = std::move(host->text);
    return true;
}

void Parser::shorten_path()
{
    if (m_url.scheme == "file" && m_segments.size() == 1 && is_normalized_windows_drive_letter(m_segments[0]))
        return;
    if (!m_segments.empty())
        m_segments.pop_back();
}

void Parser::end_path_segment(int c)
{
    bool slash = c == '/' || (special() && c == '\\');
    if (is_double_dot(m_buffer)) {
        shorten_path();
        // A dot segment at the end of the path leaves an empty segment, which becomes the trailing
        // slash: "/a/b/.." gives "/a/". With a slash after it, the next segment follows anyway, so
        // "/a/./b" gives just "/a/b".
        if (!slash)
            m_segments.emplace_back();
    } else if (is_single_dot(m_buffer)) {
        if (!slash)
            m_segments.emplace_back();
    } else {
        if (m_url.scheme == "file" && m_segments.empty() && is_windows_drive_letter(m_buffer))
            m_buffer[1] = ':';
        m_segments.push_back(m_buffer);
    }
    m_buffer.clear();
}

std::optional<ParsedUrl> Parser::run()
{
    State state = State::SchemeStart;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    long p = 0;
    long const size = static_cast<long>(m_input.size());

    // Each turn handles one byte and then steps forward, so a state that wants the same byte read
    // again by the next state does --p first. END gets a turn of its own at p == size, where open
    // pieces are finished; a step back there gives the next state its turn at END too.
    while (true) {
        int c = at(p);
        switch (state) {
        case State::SchemeStart:
            if (!is_alpha(c))
                return std::nullopt; // no scheme, and there is no base URL to lean on
            m_buffer += to_lower(c);
            state = State::Scheme;
            break;
        case State::Scheme:
            if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                m_buffer += to_lower(c);
            } else if (c == ':') {
                m_url.scheme = std::move(m_buffer);
                // A moved-from string holds an unspecified value, and the next states expect an
                // empty buffer.
                m_buffer.clear();
                if (m_url.scheme == "file") {
                    state = State::File;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(p + 1) == '/') {
                    state = State::PathOrAuthority;
                    ++p;
                } else {
                    // With no slash after the colon, as in "mailto:a", the rest is one opaque
                    // string with no host and no segments.
                    m_opaque_path = true;
                    state = State::OpaquePath;
                }
            } else {
                return std::nullopt;
            }
            break;
        case State::SpecialAuthoritySlashes:
            if (c == '/' && at(p + 1) == '/')
                ++p;
            else
                --p;
            state = State::SpecialAuthorityIgnoreSlashes;
            break;
        case State::PathOrAuthority:
            if (c == '/') {
                state = State::Authority;
            } else {
                // A single slash, as in "foo:/bar", starts a path and no authority; the slash is
                // already consumed, so 'b' is the byte read again.
                state = State::Path;
                --p;
            }
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::Authority:
            if (c == '@') {
                // An earlier '@' turns out to belong to the user information, so it is put back
                // encoded: "u@v@h" gives the username "u%40v" and the host "h".
                if (at_sign_seen)
                    m_buffer.insert(0, "%40");
                at_sign_seen = true;
                for (char ch : m_buffer) {
                    // The first colon splits name from password; later ones are encoded into the
                    // password, so "a:b:c@" gives "a" and "b%3Ac".
                    if (ch == ':' && !password_token_seen) {
                        password_token_seen = true;
                        continue;
                    }
                    append_encoded(password_token_seen ? m_url.password : m_url.username, ch, in_userinfo_set);
                }
                m_buffer.clear();
            } else if (is_path_end(c)) {
                // User information with nothing after the '@' has no host to belong to.
                if (at_sign_seen && m_buffer.empty())
                    return std::nullopt;
                p -= static_cast<long>(m_buffer.size()) + 1;
                m_buffer.clear();
                state = State::Host;
            } else {
                m_buffer += static_cast<char>(c);
            }
            break;
        case State::Host:
            // Inside brackets a colon is part of an IPv6 address: in "[::1]:80" just the last one
            // starts the port.
            if (c == ':' && !inside_brackets) {
                // A port needs a host before it, whatever the scheme.
                if (m_buffer.empty() || !set_host(m_buffer))
                    return std::nullopt;
                m_buffer.clear();
                state = State::Port;
            } else if (is_path_end(c)) {
                --p;
                // An empty host is refused here for special schemes; others go on to the host
                // parser with it.
                if (special() && m_buffer.empty())
                    return std::nullopt;
                if (!set_host(m_buffer))
                    return std::nullopt;
                m_buffer.clear();
                state = State::PathStart;
            } else {
                if (c == '[')
                    inside_brackets = true;
                if (c == ']')
                    inside_brackets = false;
                m_buffer += static_cast<char>(c);
            }
            break;
        case State::Port:
            if (is_digit(c)) {
                m_buffer += static_cast<char>(c);
            } else if (is_path_end(c)) {
                if (!m_buffer.empty()) {
                    auto digits = std::string_view(m_buffer);
                    // Zeros go before the length is checked, so "0000080" is port 80. At most five
                    // digits then remain, which std::stoul can hold.
                    while (digits.size() > 1 && digits.front() == '0')
                        digits.remove_prefix(1);
                    if (digits.size() > 5)
                        return std::nullopt;
                    auto port = std::stoul(std::string(digits));
                    if (port > 65535)
                        return std::nullopt;
                    // For a scheme without a default the optional is empty and so unequal, and the
                    // port is kept. "https" with 443 leaves it unset, "http" with 443 stores it.
                    if (default_port(m_url.scheme) != port)
                        m_url.port = static_cast<std::uint16_t>(port);
                    m_buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                return std::nullopt;
            }
            break;
        case State::File:
            // A file URL has an empty host until FileHost finds one, even when no authority is
            // written, as in "file:/x".
            m_url.host_kind = ParsedUrl::HostKind::Empty;
            if (c == '/' || c == '\\') {
                state = State::FileSlash;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state = State::FileHost;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileHost:
            if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                --p;
                if (is_windows_drive_letter(m_buffer)) {
                    // The drive letter stays in the buffer and becomes the
                    // first path segment.
                    state = State::Path;
                } else if (m_buffer.empty()) {
                    state = State::PathStart;
                } else {
                    if (!set_host(m_buffer))
                        return std::nullopt;
                    if (m_url.host == "localhost") {
                        m_url.host_kind = ParsedUrl::HostKind::Empty;
                        m_url.host.clear();
                    }
                    m_buffer.clear();
                    state = State::PathStart;
                }
            } else {
                m_buffer += static_cast<char>(c);
            }
            break;
        case State::PathStart:
            if (special()) {
                state = State::Path;
                if (c != '/' && c != '\\')
                    --p;
            } else if (c == '?') {
                m_url.query.emplace();
                state = State::Query;
            } else if (c == '#') {
                m_url.fragment.emplace();
                state = State::Fragment;
            } else if (c != END) {
                state = State::Path;
                // The slash is the separator and is consumed; any other byte already belongs to
                // the first segment and is read again.
                if (c != '/')
                    --p;
            }
            break;
        case State::Path:
            if (is_path_end(c)) {
                end_path_segment(c);
                if (c == '?') {
                    m_url.query.emplace();
                    state = State::Query;
                } else if (c == '#') {
                    m_url.fragment.emplace();
                    state = State::Fragment;
                }
            } else {
                append_encoded(m_buffer, static_cast<char>(c), in_path_set);
            }
            break;
        case State::OpaquePath:
            if (c == '?') {
                m_url.query.emplace();
                state = State::Query;
            } else if (c == '#') {
                m_url.fragment.emplace();
                state = State::Fragment;
            } else if (c != END) {
                // An opaque path has no dot segments and a small encoding set: the space in "foo:a
                // b" stays as it is.
                append_encoded(m_url.path, static_cast<char>(c), in_c0_set);
            }
            break;
        case State::Query:
            if (c == '#' || c == END) {
                for (char ch : m_buffer) {
                    // The schemes differ in the apostrophe: "?a'b" becomes "a%27b" for "http" and
                    // stays unchanged for "foo".
                    if (special())
                        append_encoded(*m_url.query, ch, in_special_query_set);
                    else
                        append_encoded(*m_url.query, ch, in_query_set);
                }
                m_buffer.clear();
                if (c == '#') {
                    m_url.fragment.emplace();
                    state = State::Fragment;
                }
            } else {
                m_buffer += static_cast<char>(c);
            }
            break;
        case State::Fragment:
            // A further '#' is not in the set and stays in the fragment as it is.
            if (c != END)
                append_encoded(*m_url.fragment, static_cast<char>(c), in_fragment_set);
            break;
        }
        if (p >= size)
            break;
        ++p;
    }

    // An opaque path was written straight into m_url.path. Otherwise each segment gets its slash
    // here: "a" and an empty one give "/a/", and no segments give an empty path.
    if (!m_opaque_path) {
        m_url.path.clear();
        for (auto const& segment : m_segments)
            m_url.path += "/" + segment;
    }
    // Members are not moved implicitly on return, so without std::move the whole result would be
    // copied.
    return std::move(m_url);
}

}

bool ParsedUrl::is_special() const { return is_special_scheme(scheme); }

std::optional<ParsedUrl> parse_url(std::string_view text)
{
    return Parser(preprocess(text)).run();
}

bool is_local_host(std::string_view url)
{
    auto parsed = parse_url(url);
    // Text that does not parse as an absolute URL, such as a bare "localhost", is not local.
    return parsed && is_local_host(*parsed);
}

bool is_local_host(ParsedUrl const& url)
{
    switch (url.host_kind) {
    case ParsedUrl::HostKind::Domain:
    case ParsedUrl::HostKind::Opaque:
        return url.host == "localhost";
    case ParsedUrl::HostKind::Ipv4:
        return url.host == "127.0.0.1";
    case ParsedUrl::HostKind::Ipv6:
        return url.host == "[::1]";
    default:
        return false;
    }
}

}
