#include "dispatch_fixture.hpp"

using namespace command_tests;

// Every command has its real body: called without arguments, none answers
// as a missing body.
TEST(CommandTable, EveryCommandHasItsBody)
{
    Fixture f;
    auto empty_path = f.home.path() / "no-programs";
    std::filesystem::create_directories(empty_path);
    ScopedEnv path("PATH", empty_path.string());

    for (auto const& command : commands::command_table()) {
        SCOPED_TRACE(command.name);
        EXPECT_NE(f.call(command.name).text, "not available yet");
    }
}
