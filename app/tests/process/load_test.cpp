// Several runs at once, each with an agent that writes as fast as it can:
// every atom reaches the store and the interface exactly once, in order.
// The size is enough to keep eight readers and the store's writers busy at
// the same time; bench_runner's load phase runs the same at full size.

#include <map>

#include "orvalt/commands/run_commands.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "runner_fixture.hpp"

namespace orvalt::commands {
namespace {

using json::Value;

constexpr int SESSIONS = 8;
constexpr int LINES = 500;
// Each usage line is stored through a connection of its own, as the store
// wants it; one line in fifty keeps those writers in the mix without making
// the test a benchmark of opening connections.
constexpr int USAGE_EVERY = 50;

class LoadTest : public RunnerTest { };

TEST_F(LoadTest, EightRunsAtOnceKeepEveryAtomOnceAndInOrder)
{
    m_events.keep_only([](std::string const& name, std::string const& payload) {
        return name != "session:usage" && !(name == "session:debug" && payload.starts_with("\"[line] "));
    });
    std::map<std::string, std::string> tag_of; // session id → tag
    for (int s = 0; s < SESSIONS; ++s) {
        auto config_dir = m_home.path() / ("config-" + std::to_string(s));
        auto tag = "session" + std::to_string(s);
        write_scenario({ { { "flood", LINES }, { "tag", tag }, { "usage_every", USAGE_EVERY } } }, config_dir);
        Value args = { { "prompt", "load" }, { "binary", fake_agent_path() }, { "projectId", m_project.id }, { "configDir", config_dir.string() } };
        auto id = start_session(args);
        tag_of[id] = tag;
    }
    // clang-format off
    ASSERT_TRUE(m_events.wait_until([](auto const& events) {
        int done = 0;
        for (auto const& e : events)
            done += e.name == "session:debug" && e.text().starts_with("[run_orvalt] done: ");
        return done == SESSIONS;
    }, std::chrono::seconds(200)));
    // clang-format on
    join_runtime();

    auto events = m_events.events();
    EXPECT_TRUE(named(events, "session:error").empty());
    std::map<std::string, std::vector<std::string>> emitted;
    for (auto const& atom : batched_atoms(events))
        emitted[atom["sessionId"].get<std::string>()].push_back(atom["content"].get<std::string>());
    ASSERT_EQ(emitted.size(), static_cast<std::size_t>(SESSIONS));

    for (auto const& [id, tag] : tag_of) {
        SCOPED_TRACE(tag);
        std::vector<std::string> expected;
        expected.reserve(LINES);
        for (int i = 0; i < LINES; ++i)
            expected.push_back(tag + " " + std::to_string(i));
        EXPECT_EQ(emitted[id], expected);

        // The store holds each of them once (it orders by time, and lines
        // read within the same clock tick may come in either order).
        auto stored = storage::load_session(id);
        std::vector<std::string> contents;
        contents.reserve(stored.size());
        for (auto const& atom : stored)
            contents.push_back(atom.content);
        std::sort(contents.begin(), contents.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(contents, expected);
        auto session = storage::get_session(id);
        EXPECT_EQ(session.input_tokens, 1u);
        EXPECT_EQ(session.cache_write_tokens, 4u);
    }
}

}
}
