// The records that come from outside as JSON: an atom from the page, an
// entry of the upload queue, an upload body and a context-service answer.
// The first byte picks the record. Each reader accepts or throws Error, and
// what it accepts reads back from its own JSON as the same record.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "orvalt/core/error.hpp"
#include "orvalt/core/json_text.hpp"
#include "orvalt/records/atom.hpp"
#include "orvalt/veltis/context_records.hpp"
#include "orvalt/veltis/upload_records.hpp"

using namespace orvalt;

namespace {

json::Value read_back(std::string const& text)
{
    auto read = json::read(text);
    fuzz::check(read.value.has_value(), "a record's JSON is JSON");
    return *read.value;
}

void atom(std::string_view text)
{
    auto value = json::read(text);
    if (!value.value)
        return;
    Atom atom;
    try {
        atom = Atom::from_json(*value.value);
    } catch (Error const&) {
        return;
    }
    fuzz::check(Atom::from_json(read_back(atom.to_json())) == atom, "an atom reads back");
}

void pending_entry(std::string_view text)
{
    veltis::PendingEntry entry;
    try {
        entry = veltis::PendingEntry::from_json_text(text);
    } catch (Error const&) {
        return;
    }
    fuzz::check(veltis::PendingEntry::from_json_text(entry.to_json()) == entry, "a queue entry reads back");
}

void upload_body(std::string_view text)
{
    auto value = json::read(text);
    if (!value.value)
        return;
    veltis::SessionProcessRequest body;
    try {
        body = veltis::SessionProcessRequest::from_json(*value.value);
    } catch (Error const&) {
        return;
    }
    fuzz::check(veltis::SessionProcessRequest::from_json(read_back(body.to_json())) == body, "an upload body reads back");
}

void context_answer(std::string_view text)
{
    try {
        veltis::ContextQueryResponse::from_json_text(text);
    } catch (Error const&) {
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<char const*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        atom(text);
        break;
    case 1:
        pending_entry(text);
        break;
    case 2:
        upload_body(text);
        break;
    default:
        context_answer(text);
        break;
    }
    return 0;
}
