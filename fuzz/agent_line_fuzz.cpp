// One line of the agent's output through the parser: it never throws, and
// every atom it makes survives its own JSON form unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "check.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/records/parser.hpp"

using namespace orvalt;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view line(reinterpret_cast<char const*>(data), size);
    static ParseContext const context { std::get<Uuid>(Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7")) };
    for (auto const& atom : parse_line(line, context)) {
        auto text = atom.to_json();
        auto read = json::read(text);
        fuzz::check(read.value.has_value(), "an atom's JSON reads back");
        fuzz::check(Atom::from_json(*read.value) == atom, "an atom's JSON reads back as the same atom");
    }
    return 0;
}
