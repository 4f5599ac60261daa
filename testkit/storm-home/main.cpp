// Seeds a home for the window host's stress runs: one project whose one
// session carries a long list of attachment names, so that `list_sessions`
// answers a record of about names * name_bytes bytes, and atoms (one unless
// told) whose words the searches of the storm can match.
//
//   storm_home NAMES NAME_BYTES [ATOMS]
//
// The home is the one of HOME, as for the program. Prints
// {"projectId":"…","sessionId":"…"} on success.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/core/time_text.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/session_store.hpp"

using namespace orvalt;

namespace {

std::size_t count_argument(char const* text)
{
    std::string_view view(text);
    std::size_t value = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size())
        throw std::invalid_argument(std::string("not a count: ") + text);
    return value;
}

// Names that differ from their first characters on, so that nothing along
// the way can share them.
std::string attachment_name(std::size_t index, std::size_t bytes)
{
    auto name = "attachment-" + std::to_string(index) + "-";
    while (name.size() < bytes)
        name += "abcdefghijklmnopqrstuvwxyz0123456789";
    name.resize(bytes);
    return name;
}

}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: storm_home NAMES NAME_BYTES [ATOMS]\n", stderr);
        return 2;
    }
    try {
        auto names = count_argument(argv[1]);
        auto name_bytes = count_argument(argv[2]);
        auto atoms = argc == 4 ? count_argument(argv[3]) : 1;
        auto project = storage::create_project({ .title = "Storm", .working_dir = "/tmp" }).id;
        auto id = Uuid::v4();
        auto store = storage::SessionStore::create({ .session_id = id, .project_id = project, .title = "Storm" });
        auto base = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
        for (std::size_t i = 0; i < atoms; ++i) {
            Atom atom;
            atom.id = Uuid::v4();
            atom.content = "a b c storm parser window answer " + std::to_string(i);
            atom.received_at = base + std::chrono::milliseconds(static_cast<long>(i));
            atom.session_id = id;
            store.add_atom(std::move(atom));
        }
        store.flush();
        std::vector<std::string> list;
        list.reserve(names);
        for (std::size_t i = 0; i < names; ++i)
            list.push_back(attachment_name(i, name_bytes));
        storage::save_session_attachments(id.to_string(), list);
        std::printf("{\"projectId\":\"%s\",\"sessionId\":\"%s\"}\n", project.c_str(), id.to_string().c_str());
        return 0;
    } catch (std::exception const& e) {
        std::fprintf(stderr, "storm_home: %s\n", e.what());
        return 1;
    }
}
