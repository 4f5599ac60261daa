#include "orvalt/core/json_text.hpp"

#include <charconv>
#include <cmath>
#include <vector>

#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core::json {

namespace {

constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

bool is_plain_ascii(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void append_escape(std::string& out, unsigned char byte)
{
    static constexpr char HEX[] = "0123456789abcdef";
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        out += "\\u00";
        out += HEX[byte >> 4];
        out += HEX[byte & 0x0F];
    }
}

template<typename Integer>
void append_integer(std::string& out, Integer value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template<typename J>
void append_scalar(std::string& out, J const& value)
{
    switch (value.type()) {
    case nlohmann::detail::value_t::boolean:
        out += value.template get<bool>() ? "true" : "false";
        return;
    case nlohmann::detail::value_t::number_integer:
        append_integer(out, value.template get<std::int64_t>());
        return;
    case nlohmann::detail::value_t::number_unsigned:
        append_integer(out, value.template get<std::uint64_t>());
        return;
    case nlohmann::detail::value_t::number_float:
        append_number(out, value.template get<double>());
        return;
    case nlohmann::detail::value_t::string:
        append_string(out, value.template get_ref<std::string const&>());
        return;
    default:
        // Null, and the kinds no JSON text can hold (binary data, the
        // parser's "discarded" marker), which this program never builds.
        out += "null";
        return;
    }
}

void append_line_break(std::string& out, int indent, std::size_t depth)
{
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * depth, ' ');
}

// Writes `root` with an explicit stack instead of recursion: a value read
// from outside may be nested arbitrarily deep, and the writer must not run
// out of call stack on it. `indent` < 0 means the compact form.
template<typename J>
std::string write(J const& root, int indent)
{
    struct Frame {
        J const* container;
        typename J::const_iterator next;
        bool first;
    };
    std::vector<Frame> stack;
    std::string out;

    auto open = [&](J const& value) {
        if (!value.is_structured()) {
            append_scalar(out, value);
            return;
        }
        bool object = value.is_object();
        if (value.empty()) {
            out += object ? "{}" : "[]";
            return;
        }
        out += object ? '{' : '[';
        stack.push_back({ &value, value.cbegin(), true });
    };

    open(root);
    while (!stack.empty()) {
        auto& frame = stack.back();
        bool object = frame.container->is_object();
        if (frame.next == frame.container->cend()) {
            stack.pop_back();
            if (indent >= 0)
                append_line_break(out, indent, stack.size());
            out += object ? '}' : ']';
            continue;
        }
        if (!frame.first)
            out += ',';
        frame.first = false;
        if (indent >= 0)
            append_line_break(out, indent, stack.size());
        if (object) {
            append_string(out, frame.next.key());
            out += indent >= 0 ? ": " : ":";
        }
        J const& child = *frame.next;
        ++frame.next;
        // `frame` may dangle after this call: open() can grow the stack.
        open(child);
    }
    return out;
}

}

void append_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == '"' || byte == '\\') {
                append_escape(out, byte);
                ++pos;
                continue;
            }
            // Copy the whole run of plain ASCII at once.
            std::size_t end = pos + 1;
            while (end < text.size() && is_plain_ascii(static_cast<unsigned char>(text[end])))
                ++end;
            out.append(text.substr(pos, end - pos));
            pos = end;
            continue;
        }
        std::size_t start = pos;
        // An ill-formed sequence decodes as U+FFFD, and so does a U+FFFD
        // that is really there; either way the replacement character is
        // what belongs in the output.
        if (unicode::next_char(text, pos) == 0xFFFD)
            out += REPLACEMENT_UTF8;
        else
            out.append(text.substr(start, pos - start));
    }
    out += '"';
}

std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

// std::to_chars gives the shortest digits that read back as the same double
// (GCC 12's implementation is exact). They are laid out here in one fixed
// form: plain decimal while the decimal exponent lies in [-5, 16), with ".0"
// after an integral value; otherwise "d.ddde-7" / "1e17", with no "+" and no
// leading zeros in the exponent.
void append_number(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    auto count = static_cast<int>(digits.size());
    if (exponent >= -5 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (int const zeros = exponent - (count - 1); zeros >= 0) {
            out += digits;
            out.append(static_cast<std::size_t>(zeros), '0');
            out += ".0";
        } else {
            int const integer_digits = exponent + 1;
            out.append(digits, 0, static_cast<std::size_t>(integer_digits));
            out += '.';
            out.append(digits, static_cast<std::size_t>(integer_digits));
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    append_integer(out, exponent);
}

std::string write_compact(Value const& value) { return write(value, -1); }
std::string write_compact(Ordered const& value) { return write(value, -1); }
std::string write_indented(Value const& value) { return write(value, 2); }
std::string write_indented(Ordered const& value) { return write(value, 2); }

}
