// A terminal screen of the agent's "/usage" through the escape stripper and
// the section reader: neither throws, the stripped text is still valid
// UTF-8 without ESC, and the report is valid JSON.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/usage/usage_screen.hpp"

using namespace orvalt;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The probe hands the stripper valid UTF-8.
    auto screen = unicode::to_valid_utf8(std::string_view(reinterpret_cast<char const*>(data), size));
    auto stripped = usage::strip_ansi(screen);
    fuzz::check(unicode::is_valid_utf8(stripped), "the stripped screen is valid UTF-8");
    fuzz::check(stripped.find('\x1b') == std::string::npos, "the stripped screen has no ESC");
    usage::UsageReport report { usage::parse_usage_screen(stripped) };
    fuzz::check(report.sections.size() <= 3, "at most three sections");
    fuzz::check(json::read(json::write_compact(usage::to_json(report))).value.has_value(), "the report is JSON");
    return 0;
}
