/*
 * Exercises the project commands by name through the dispatch fixture, from JSON arguments to the
 * answered text, and checks what the store holds afterwards. Every test starts from a fresh
 * Fixture whose database file does not exist until a command makes it, and some tests look for
 * that file to see whether a command got as far as creating it. The raw text of an answer is
 * compared where its exact form matters, and the parsed value elsewhere.
 */
#include "dispatch_fixture.hpp"

using namespace testkit;
using testing::StartsWith;

TEST(ProjectCommands, CreateAnswersTheStoredProjectWithItsSlug)
{
    Fixture f;
    auto project = f.call("create_project", { { "title", "Solo" } });
    ASSERT_TRUE(project.ok) << project.text;
    // All ten keys, in their order, absent values as null.
    EXPECT_THAT(project.text, testing::MatchesRegex(R"(\{"id":"[0-9a-f-]{36}","title":"Solo","slug":"solo",)"
                                                    R"("description":null,"workingDir":null,"color":null,"tirvexRef":null,)"
                                                    R"("createdAt":"[^"]+\+00:00","updatedAt":"[^"]+\+00:00","sessionCount":0\})"));
    auto value = parse(project.text);
    // Both stamps must be the same text, which two separate clock readings would not guarantee.
    EXPECT_EQ(value["createdAt"], value["updatedAt"]);

    // The unknown key "noise" is ignored rather than refused, and an empty description stays ""
    // instead of turning into null.
    auto full = f.ok("create_project",
        { { "title", "Full" }, { "description", "" }, { "workingDir", "/w" }, { "color", "#fff" }, { "tirvexRef", "g.json" }, { "noise", 1 } });
    EXPECT_EQ(full["description"], "");
    EXPECT_EQ(full["workingDir"], "/w");
    EXPECT_EQ(full["color"], "#fff");
    EXPECT_EQ(full["tirvexRef"], "g.json");

    struct Case {
        std::string_view title;
        std::string_view slug;
    };
    // The order matters, because a slug gets its number from the slugs already stored. "  Été --
    // 2024 " is lowercased, its inner run of spaces and dashes becomes one underscore and its ends
    // are dropped. "" leaves nothing to build from and falls back to "project", so "!!!", which
    // falls back too, gets "project_2".
    Case const cases[] = {
        { "My App", "my_app" },
        { "My App", "my_app_2" },
        { "  Été -- 2024 ", "été_2024" },
        { "", "project" },
        { "!!!", "project_2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        auto made = f.ok("create_project", { { "title", c.title } });
        EXPECT_EQ(made["slug"], c.slug);
        EXPECT_EQ(made["title"], c.title); // stored untrimmed
    }
    // "Solo", "Full" and the five cases make seven; equal titles do not replace each other.
    EXPECT_EQ(f.ok("list_projects").size(), 7u);
}

TEST(ProjectCommands, ListingBeforeTheDatabaseExistsCreatesNothing)
{
    Fixture f;
    EXPECT_EQ(f.ok("list_projects"), json::Value::array());
    EXPECT_FALSE(std::filesystem::exists(f.db_file()));
    EXPECT_EQ(f.ok("list_sessions", { { "projectId", "p" } }), json::Value::array());
    EXPECT_EQ(f.ok("search_sessions", { { "projectId", "p" }, { "query", "x" } }), json::Value::array());
    EXPECT_EQ(f.ok("load_session", { { "sessionId", "s" } }), json::Value::array());
    EXPECT_FALSE(std::filesystem::exists(f.db_file()));

    // Unlike the list, search and load commands above, get_project opens the store even when there
    // is none: the call fails, yet the file is there afterwards.
    EXPECT_EQ(f.error("get_project", { { "id", "nope" } }), "Query returned no rows");
    EXPECT_TRUE(std::filesystem::exists(f.db_file()));
}

TEST(ProjectCommands, UpdateWritesEveryFieldAndKeepsSlugAndCreation)
{
    Fixture f;
    auto made = f.ok("create_project",
        { { "title", "Old" }, { "description", "d" }, { "workingDir", "/w" }, { "color", "red" }, { "tirvexRef", "t" } });
    auto id = made["id"].get<std::string>();

    // An update replaces the editable fields as a whole, so a caller has to send again each value
    // it wants to keep. The slug is not derived anew: it stays "old" under the title "Brand New".
    EXPECT_EQ(f.call("update_project", { { "id", id }, { "title", "Brand New" }, { "color", "blue" }, { "workingDir", nullptr } }).text, "null");
    auto got = f.ok("get_project", { { "id", id } });
    EXPECT_EQ(got["title"], "Brand New");
    EXPECT_EQ(got["slug"], "old");
    EXPECT_EQ(got["createdAt"], made["createdAt"]);
    EXPECT_EQ(got["color"], "blue");
    EXPECT_TRUE(got["description"].is_null()); // left out: cleared
    EXPECT_TRUE(got["workingDir"].is_null());  // null: cleared
    EXPECT_TRUE(got["tirvexRef"].is_null());

    // Unknown ids are no error and change nothing.
    EXPECT_EQ(f.call("update_project", { { "id", "nope" }, { "title", "X" } }).text, "null");
    EXPECT_EQ(f.call("delete_project", { { "id", "nope" } }).text, "null");
    // Comparing the whole object also covers updatedAt, so the calls with unknown ids did not
    // touch this row either.
    EXPECT_EQ(f.ok("get_project", { { "id", id } }), got);
}

TEST(ProjectCommands, SessionCountIncludesSessionsWithoutAtomsAndDeleteTakesThemAlong)
{
    Fixture f;
    auto project = f.new_project();
    auto empty = f.new_session(project);
    // The count takes in a session that has no atoms, while list_sessions leaves it out. The two
    // numbers may therefore differ for the same project.
    EXPECT_EQ(f.ok("get_project", { { "id", project } })["sessionCount"], 1);
    EXPECT_EQ(f.ok("list_sessions", { { "projectId", project } }), json::Value::array());

    auto full = f.new_session(project, { "one", "two" });
    EXPECT_EQ(f.ok("list_projects")[0]["sessionCount"], 2);

    EXPECT_EQ(f.call("delete_project", { { "id", project } }).text, "null");
    EXPECT_EQ(f.ok("list_projects"), json::Value::array());
    EXPECT_EQ(f.ok("list_sessions", { { "projectId", project } }), json::Value::array());
    EXPECT_EQ(f.ok("load_session", { { "sessionId", full } }), json::Value::array());
    // This row has to be looked up in the table itself: a session without atoms is absent from
    // list_sessions anyway, so the empty list above says nothing about it.
    EXPECT_EQ(f.query_text("SELECT count(*) FROM sessions WHERE id = ?", empty), "0");
}

TEST(ProjectCommands, ArgumentFailuresStopBeforeTheStore)
{
    Fixture f;
    // A null for a required key counts as missing, not as a wrong type. With both description and
    // color wrong, the error names description, so the first bad field in order is the one
    // reported.
    testkit::ArgumentFailure const cases[] = {
        { "create_project", "{}", "invalid args `title` for command `create_project`: command create_project missing required key title" },
        { "create_project", R"({"title":5})", "invalid args `title` for command `create_project`: invalid type" },
        { "create_project", R"({"title":"t","description":5,"color":6})", "invalid args `description` for command `create_project`: invalid type" },
        { "create_project", R"({"title":"t","tirvexRef":true})", "invalid args `tirvexRef` for command `create_project`: invalid type" },
        { "get_project", R"({"id":null})", "invalid args `id` for command `get_project`: command get_project missing required key id" },
        { "update_project", R"({"title":"t"})", "invalid args `id` for command `update_project`: command update_project missing required key id" },
        { "update_project", R"({"id":"x","title":[]})", "invalid args `title` for command `update_project`: invalid type" },
        { "update_project", R"({"id":"x","title":"t","workingDir":{}})", "invalid args `workingDir` for command `update_project`: invalid type" },
        { "delete_project", R"({"id":1})", "invalid args `id` for command `delete_project`: invalid type" },
    };
    f.expect_argument_failures(cases);
    EXPECT_FALSE(std::filesystem::exists(f.db_file()));
}

TEST(ProjectCommands, StoreFailuresAnswerTheirOutermostText)
{
    {
        Fixture f;
        // create_directories makes the last path component a folder too, so the database cannot be
        // opened there. The answer holds the outer message and the path, without the engine's own
        // reason.
        std::filesystem::create_directories(f.db_file()); // a folder where the file must be
        EXPECT_EQ(f.error("create_project", { { "title", "t" } }), "apertura DB: " + f.db_file().string());
    }
    {
        Fixture f;
        // Declared after f, so it is destroyed before the fixture is. Without HOME even
        // list_projects fails, although it answers an empty list when only the file is absent.
        ScopedEnv no_home("HOME", std::nullopt);
        EXPECT_EQ(f.error("list_projects"), "HOME directory non trovata");
        EXPECT_EQ(f.error("delete_project", { { "id", "x" } }), "HOME directory non trovata");
    }
}
