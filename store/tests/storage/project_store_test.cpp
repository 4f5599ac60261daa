/*
 * Checks the calls that create, list, update and delete projects, comparing what they return with
 * what direct SQL finds in the database. A title is first turned into a base slug, and creation
 * then picks a free slug from that base, so the slug tests cover the two steps separately. The
 * later tests use a second connection from raw() to plant states the store's own calls do not
 * produce, such as a blob in a text column or a slug taken in the middle of an insert. Failures
 * are compared by their exact text through error_of.
 */
#include <gtest/gtest.h>

#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/core/uuid.hpp"
#include "storage_fixture.hpp"

namespace orvalt::storage::testing {
namespace {

using ProjectStoreTest = StoreTest;

TEST(MakeSlug, FollowsTheUnicodeRules)
{
    struct Case {
        char const* title;
        char const* slug;
    };
    // A run of separators gives one underscore and none at the ends, so "  Été -- 2024 " becomes
    // "été_2024". Lowercasing İ gives an i and a combining dot; the dot is no letter, hence
    // "i_stanbul". A title with nothing left falls back to "project".
    Case const cases[] {
        { "My App", "my_app" },
        { "  Hello,  World!  ", "hello_world" },
        { "Café Crème", "café_crème" },
        { "ΟΔΟΣ", "οδος" },
        { "Ünïcödé 42", "ünïcödé_42" },
        { "Project__X", "project_x" },
        { "²nd try", "²nd_try" },
        { "  Été -- 2024 ", "été_2024" },
        { "İstanbul", "i_stanbul" },
        { "a-b_c", "a_b_c" },
        { "", "project" },
        { "!!!", "project" },
        { " \t ", "project" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(make_slug(c.title), c.slug);
    }
}

TEST_F(ProjectStoreTest, SlugsAreUniqueCandidatesMadeFromTheBase)
{
    struct Case {
        char const* title;
        char const* slug;
    };
    // The order matters, since each row takes a slug from those after it. "App 2" already holds
    // app_2, so the second "App" finds app and app_2 taken and gets app_3.
    Case const cases[] {
        { "  Été -- 2024 ", "été_2024" },
        { "été 2024", "été_2024_2" },
        { "ÉTÉ_2024!", "été_2024_3" },
        { "App 2", "app_2" },
        { "App", "app" },
        { "App", "app_3" },
        { "", "project" },
        { "!!!", "project_2" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(create_project({ .title = c.title }).slug, c.slug);
    }
}

TEST_F(ProjectStoreTest, CreateAnswersTheStoredValues)
{
    auto created = create_project({ .title = "  Spaced  ", .description = "d", .tirvex_ref = ".tirvex/g.json" });
    EXPECT_TRUE(Uuid::is_hyphenated(created.id));
    EXPECT_EQ(created.title, "  Spaced  ");
    EXPECT_EQ(created.slug, "spaced");
    EXPECT_EQ(created.session_count, 0u);
    EXPECT_EQ(created.created_at, created.updated_at);
    EXPECT_TRUE(created.created_at.ends_with("+00:00")) << created.created_at;
    // The whole record is compared, so creation must answer exactly what a later read gives,
    // timestamps included.
    EXPECT_EQ(get_project(created.id), created);
    EXPECT_EQ(query_text("SELECT color FROM projects"), "<null>");
}

TEST_F(ProjectStoreTest, ListIsNewestFirstWithSessionCounts)
{
    // This has to come before the first new_project, which makes the file: listing without a
    // database gives an empty list and creates nothing.
    EXPECT_TRUE(list_projects().empty());
    EXPECT_FALSE(std::filesystem::exists(db_file()));

    auto first = new_project("First");
    auto second = new_project("Second");
    // Both sessions go to the older project, which must still be listed second; the newer one is
    // listed with a count of 0.
    new_session(first);
    new_session(first);
    auto projects = list_projects();
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].id, second);
    EXPECT_EQ(projects[0].session_count, 0u);
    EXPECT_EQ(projects[1].id, first);
    EXPECT_EQ(projects[1].session_count, 2u);
}

TEST_F(ProjectStoreTest, UpdateReplacesEveryEditableField)
{
    auto created = create_project({ .title = "Old", .description = "d", .working_dir = "/w", .color = "red" });
    // Fields left out are cleared, not kept. The slug stays "old" although the title changes.
    update_project(created.id, { .title = "New" });
    auto updated = get_project(created.id);
    EXPECT_EQ(updated.title, "New");
    EXPECT_EQ(updated.slug, "old");
    EXPECT_EQ(updated.description, std::nullopt);
    EXPECT_EQ(updated.working_dir, std::nullopt);
    EXPECT_EQ(updated.color, std::nullopt);
    EXPECT_EQ(updated.created_at, created.created_at);
    EXPECT_NE(updated.updated_at, created.updated_at);

    EXPECT_NO_THROW(update_project("no-such-id", { .title = "x" }));
    EXPECT_NO_THROW(delete_project("no-such-id"));
    EXPECT_EQ(get_project(created.id).title, "New");
}

TEST_F(ProjectStoreTest, DeleteTakesSessionsAndAtomsButNotTheirSearchRows)
{
    auto project_id = new_project();
    auto keep_id = new_project("Other");
    auto session_id = new_session(project_id);
    save_local_atom(make_atom(session_id, "note"));
    new_session(keep_id);

    delete_project(project_id);
    EXPECT_EQ(error_of([&] { get_project(project_id); }), "Query returned no rows");
    EXPECT_EQ(list_projects().size(), 1u);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions"), 1);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 0);
    // The row left is the text of the deleted "note" atom.
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions_fts"), 1);
}

TEST_F(ProjectStoreTest, RowsOfTheWrongKindFailTheRead)
{
    auto id = new_project();
    {
        auto database = raw();
        // A TEXT column turns numbers into text; only a blob keeps its kind.
        database.exec("UPDATE projects SET color = x'05'");
    }
    EXPECT_EQ(error_of([] { list_projects(); }), "Invalid column type Blob at index: 5, name: color");
    EXPECT_EQ(error_of([&] { get_project(id); }), "Invalid column type Blob at index: 5, name: color");
}

TEST_F(ProjectStoreTest, RacingCreationsGetTheUniqueConstraintText)
{
    new_project("Taken");
    // The slug check and the insert are separate statements; a slug taken in
    // between reaches the constraint. Simulated with a project whose slug the
    // check cannot see under its title.
    {
        auto database = raw();
        // With its slug changed to x, the first project no longer blocks "taken" in the check. The
        // trigger then gives it "taken" just before the new row goes in with the same slug.
        database.exec("UPDATE projects SET slug = 'x'");
        database.exec("CREATE TRIGGER steal BEFORE INSERT ON projects BEGIN "
                      "UPDATE projects SET slug = NEW.slug WHERE slug = 'x'; END");
    }
    EXPECT_EQ(error_of([] { create_project({ .title = "Taken" }); }), "UNIQUE constraint failed: projects.slug");
}

}
}
