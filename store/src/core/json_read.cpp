// The strict JSON reader. nlohmann's parser does most of the work; the checks
// around it cover what it lets through or reports poorly: it silently skips a
// leading byte-order mark, keeps the last of two equal keys and has no
// nesting limit. The whole text is checked for UTF-8 first so that a text in
// another encoding is named as such rather than as a syntax error somewhere.

#include <set>
#include <vector>

#include "orvalt/core/json_text.hpp"
#include "orvalt/core/unicode.hpp"

namespace orvalt::inline core::json {

namespace {

struct DuplicateKey {
    std::string key;
};

// Counts bracket nesting outside strings without building anything, so that
// a hostile text of 200,000 nested arrays is refused before the parser (and
// later the destructor of the value) has to walk it.
bool nesting_within(std::string_view text, std::size_t max_depth)
{
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > max_depth)
                return false;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the reason after it is what a reader wants to see.
std::string reason_of(std::exception const& e)
{
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        auto close = text.find("] ");
        if (close != std::string_view::npos)
            text.remove_prefix(close + 2);
    }
    return std::string(text);
}

template<typename J>
ReadResult<J> refuse(std::string reason)
{
    return { std::nullopt, std::move(reason) };
}

template<typename J>
ReadResult<J> read_as(std::string_view text, ReadOptions const& options)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        return refuse<J>("byte-order mark before the value");
    if (!unicode::is_valid_utf8(text))
        return refuse<J>("input is not valid UTF-8");
    if (!nesting_within(text, options.max_depth))
        return refuse<J>("nesting deeper than " + std::to_string(options.max_depth) + " levels");

    try {
        if (!options.reject_duplicate_keys)
            return { J::parse(text.begin(), text.end(), nullptr, true, false), {} };

        // One set of keys per object being read, innermost last.
        std::vector<std::set<std::string, std::less<>>> open_objects;
        typename J::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event, J& parsed) {
            using Event = nlohmann::json::parse_event_t;
            if (event == Event::object_start) {
                open_objects.emplace_back();
            } else if (event == Event::object_end) {
                open_objects.pop_back();
            } else if (event == Event::key) {
                auto const& key = parsed.template get_ref<std::string const&>();
                if (!open_objects.back().insert(key).second)
                    throw DuplicateKey { key };
            }
            return true;
        };
        return { J::parse(text.begin(), text.end(), check, true, false), {} };
    } catch (DuplicateKey const& duplicate) {
        return refuse<J>("duplicate field `" + duplicate.key + "`");
    } catch (std::exception const& e) {
        return refuse<J>(reason_of(e));
    }
}

template<typename J>
std::string kind_of(J const& value)
{
    switch (value.type()) {
    case nlohmann::detail::value_t::null:
        return "null";
    case nlohmann::detail::value_t::boolean:
        return "a boolean";
    case nlohmann::detail::value_t::number_integer:
    case nlohmann::detail::value_t::number_unsigned:
    case nlohmann::detail::value_t::number_float:
        return "a number";
    case nlohmann::detail::value_t::string:
        return "a string";
    case nlohmann::detail::value_t::array:
        return "an array";
    case nlohmann::detail::value_t::object:
        return "an object";
    case nlohmann::detail::value_t::binary:
        return "binary data";
    default:
        return "nothing";
    }
}

}

ReadResult<Value> read(std::string_view text, ReadOptions const& options)
{
    return read_as<Value>(text, options);
}

ReadResult<Ordered> read_ordered(std::string_view text, ReadOptions const& options)
{
    return read_as<Ordered>(text, options);
}

std::string kind_name(Value const& value) { return kind_of(value); }
std::string kind_name(Ordered const& value) { return kind_of(value); }

}
