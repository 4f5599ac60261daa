// Time texts through the reader: a text is read as an instant that both
// written forms give back, or refused with a reason; and any instant a
// 64-bit count of nanoseconds holds is written as a text that reads back
// as itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "check.hpp"
#include "orvalt/core/time_text.hpp"

using namespace orvalt;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto parsed = time_text::parse(text);
    if (parsed.value) {
        fuzz::check(time_text::parse(time_text::to_json(*parsed.value)).value == parsed.value, "the JSON form reads back");
        fuzz::check(time_text::parse(time_text::to_db(*parsed.value)).value == parsed.value, "the database form reads back");
    } else {
        fuzz::check(!parsed.error.empty(), "a refusal has a reason");
    }

    if (size >= sizeof(Instant::rep)) {
        Instant::rep count = 0;
        std::memcpy(&count, data, sizeof count);
        Instant instant { std::chrono::nanoseconds(count) };
        auto written = time_text::to_json(instant);
        fuzz::check(time_text::parse(written).value == instant, "every instant's text reads back");
    }
    return 0;
}
