#include "dispatch_fixture.hpp"

#include <map>

using namespace testkit;

// Every command of the table reaches a body of its own: called without
// arguments, each answers a value or an argument error that names it (a
// body wired under another name would name that one), and none answers as a
// name the dispatcher does not know.
TEST(CommandTable, EveryCommandHasItsBody)
{
    Fixture f;
    auto empty_path = f.home.path() / "no-programs";
    std::filesystem::create_directories(empty_path);
    ScopedEnv path("PATH", empty_path.string());
    // Commands whose arguments may all be left out, and that fail here for a
    // reason of their own: no agent is on the empty PATH.
    std::map<std::string_view, std::string_view> const own_failures = {
        { "get_claude_usage", "claude binary not found" },
    };

    for (auto const& command : commands::command_table()) {
        SCOPED_TRACE(command.name);
        auto answer = f.call(command.name);
        EXPECT_NE(answer.text, commands::not_found_text(command.name));
        if (answer.ok) {
            EXPECT_TRUE(json::read(answer.text)) << answer.text;
        } else if (auto own = own_failures.find(command.name); own != own_failures.end()) {
            EXPECT_EQ(answer.text, own->second);
        } else {
            EXPECT_THAT(answer.text, testing::StartsWith("invalid args `"));
            EXPECT_THAT(answer.text, testing::HasSubstr("` for command `" + std::string(command.name) + "`: "));
        }
    }
}
