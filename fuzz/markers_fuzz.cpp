// The agent's text through the marker tracker, cut into notes where the
// input has a NUL byte, as a run flushes them: it never throws, and every
// event it emits carries valid JSON.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "check.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/core/unicode.hpp"
#include "orvalt/protocol/marker_parser.hpp"

using namespace orvalt;

namespace {

class CheckingEmitter final : public runtime::EventEmitter {
public:
    void emit(std::string name, std::string payload, std::optional<std::string>) override
    {
        fuzz::check(!name.empty(), "an event has a name");
        fuzz::check(json::read(payload).value.has_value(), "an event's payload is JSON");
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // Agent text reaches the tracker as valid UTF-8, as the parser makes it.
    auto text = unicode::to_valid_utf8(std::string_view(reinterpret_cast<char const*>(data), size));
    CheckingEmitter emitter;
    runtime::RunEvents events(emitter, "7c9e6679-7425-40de-944b-e07fc1f90ae7");
    protocol::MarkerParser parser;
    Atom note;
    note.atom_type = AtomType::AgentNote;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        note.content = text.substr(start, end - start);
        parser.parse_assistant_text(events, note);
        start = end + 1;
    }
    parser.finish_turn(events);
    return 0;
}
