// The text of settings.json through the file reader: it accepts or throws
// Error, and what it accepts is written back as a text that reads as the
// same record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/settings/settings.hpp"

using namespace orvalt;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    settings::Settings read;
    try {
        read = settings::Settings::from_file_text(text);
    } catch (Error const&) {
        return 0;
    }
    auto written = read.to_file_text();
    settings::Settings again;
    try {
        again = settings::Settings::from_file_text(written);
    } catch (Error const& error) {
        fuzz::check(false, error.what());
    }
    fuzz::check(again.to_file_text() == written, "settings read back write the same text");
    fuzz::check(settings::Settings::from_file_text(again.to_json()).to_json() == again.to_json(),
        "the compact form reads as the same record");
    return 0;
}
