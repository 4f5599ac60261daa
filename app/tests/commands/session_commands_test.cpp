/*
 * Exercises the session commands through the dispatch fixture: listing, loading, searching,
 * saving, duplicating, attachments, local atoms and deletion. Each test makes its own projects and
 * sessions in a new store, sends JSON arguments and checks the answer, then often reads the effect
 * back through another command. Where no command shows a value, small helpers query the sessions
 * table directly. A thread running through the tests is that a session without atoms is stored but
 * not listed, so its effects have to be observed in another way.
 */
#include "dispatch_fixture.hpp"

#include <map>

#include "orvalt/storage/session_store.hpp"
#include "testkit/held_search.hpp"

using namespace testkit;
using testing::ElementsAre;
using testing::StartsWith;
using testing::UnorderedElementsAreArray;

namespace {

// Keeps the order of the answer, so a caller that cares only about the set has to compare without
// order.
std::vector<std::string> ids_of(json::Value const& sessions)
{
    std::vector<std::string> ids;
    for (auto const& session : sessions)
        ids.push_back(session["id"].get<std::string>());
    return ids;
}

// std::get throws when the text did not parse, so a bad id ends the test instead of passing on a
// wrong value.
Uuid uuid_of(std::string const& text)
{
    return std::get<Uuid>(Uuid::parse(text));
}

// The flag comes back as text, "0" or "1", straight from the table.
std::string saved_flag(Fixture const& f, std::string const& id)
{
    return f.query_text("SELECT saved FROM sessions WHERE id = ?", id);
}

// Reading the row also works for a session that list_sessions would leave out for lack of atoms.
std::string stored_title(Fixture const& f, std::string const& id)
{
    return f.query_text("SELECT title FROM sessions WHERE id = ?", id);
}

}

TEST(SessionCommands, ListShowsOnlySessionsWithAtomsAndLoadAnswersThemOldestFirst)
{
    Fixture f;
    auto project = f.new_project();
    auto other = f.new_project("Other");
    auto full = f.new_session(project, { "first", "second" }, "T");
    // One session without atoms and one in another project; neither may show up in the list below.
    f.new_session(project);
    f.new_session(other, { "elsewhere" });

    auto listed = f.ok("list_sessions", { { "projectId", project } });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], full);
    EXPECT_EQ(listed[0]["atomCount"], 2);
    EXPECT_EQ(listed[0]["attachments"], json::Value::array());
    // Checked on the raw text, because the order of the first keys is part of what is expected
    // here and a lookup by key would not show it.
    EXPECT_THAT(f.call("list_sessions", { { "projectId", project } }).text,
        StartsWith(R"([{"id":")" + full + R"(","projectId":")" + project + R"(","startedAt":")"));

    auto atoms = f.ok("load_session", { { "sessionId", full } });
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0]["content"], "first");
    EXPECT_EQ(atoms[1]["content"], "second");
    EXPECT_EQ(atoms[0]["sessionId"], full);
    EXPECT_EQ(f.ok("load_session", { { "sessionId", "no-such-session" } }), json::Value::array());
    // An exact id only: a leading part finds nothing here.
    EXPECT_EQ(f.ok("load_session", { { "sessionId", full.substr(0, 8) } }), json::Value::array());
}

TEST(SessionCommands, SearchRequiresEveryWordAsAPrefixWithinOneText)
{
    Fixture f;
    auto project = f.new_project();
    auto both = f.new_session(project, { "Foo and bar together" });
    // Holds both words, but in two different atoms. It is found for "foo" alone and must not be
    // found for "foo bar", since the words have to meet within one text.
    auto split = f.new_session(project, { "only foo here", "only bar here" });
    auto longer = f.new_session(project, { "foobar" });
    auto quoted = f.new_session(project, { R"(say "hi" now)" });

    auto search = [&](std::string_view query) { return ids_of(f.ok("search_sessions", { { "projectId", project }, { "query", query } })); };
    EXPECT_THAT(search("foo bar"), ElementsAre(both));
    EXPECT_THAT(search("FOO BAR"), ElementsAre(both));
    // Case, the order of the words and the kind of whitespace between them make no difference.
    EXPECT_THAT(search("  bar\tfoo "), ElementsAre(both));
    // Every word is a prefix of a word of the text.
    EXPECT_THAT(search("foo"), testing::UnorderedElementsAre(both, split, longer));
    EXPECT_THAT(search("foob"), ElementsAre(longer));
    // "oobar" sits inside "foobar" but does not begin it, so there is no match; only prefixes
    // count.
    EXPECT_THAT(search("oobar"), testing::IsEmpty());
    // Quotes, stars and operators inside words are plain text, never syntax.
    EXPECT_THAT(search(R"("hi")"), ElementsAre(quoted));
    // Only success is asked for here, not what is found: each of these would be an operator or a
    // syntax error if it reached the full-text engine unquoted.
    for (auto query : { R"(")", R"(a"b)", "*", "foo OR", "NOT bar", "(", "col:foo" })
        EXPECT_TRUE(f.call("search_sessions", { { "projectId", project }, { "query", query } }).ok) << query;

    // A blank query answers exactly the list.
    auto list = f.call("list_sessions", { { "projectId", project } });
    // The raw texts are compared, so the order of the sessions and every field have to agree with
    // the list as well.
    EXPECT_EQ(f.call("search_sessions", { { "projectId", project }, { "query", "   " } }).text, list.text);
    EXPECT_EQ(f.call("search_sessions", { { "projectId", project }, { "query", "" } }).text, list.text);
    // Other projects' sessions are not found.
    auto other = f.new_project("Other");
    EXPECT_THAT(ids_of(f.ok("search_sessions", { { "projectId", other }, { "query", "foo" } })), testing::IsEmpty());
}

TEST(SessionCommands, SearchReadsOnlyTheFirstWordsOfAQueryOfAnySize)
{
    Fixture f;
    auto project = f.new_project();
    auto both = f.new_session(project, { "Foo and bar together" });
    auto foo = f.new_session(project, { "only foo here" });
    auto repeated = [](std::string_view word, std::size_t times) {
        std::string text;
        // Reserving the full size up front avoids repeated regrowth for the 50 MB case.
        text.reserve(word.size() * times);
        for (std::size_t i = 0; i < times; ++i)
            text += word;
        return text;
    };
    // One word short of the limit. Adding "bar" makes it the last word that counts, so the session
    // with only "foo" drops out.
    auto const before_last = repeated("foo ", storage::FTS_QUERY_WORDS - 1);
    struct Case {
        char const* name;
        std::string query;
        std::vector<std::string> expected;
    };
    // In the second case "foo " fills the limit and 6,250,000 copies of the eight-byte "nowhere "
    // follow. No text contains that word, so finding both sessions proves that the rest was not
    // read.
    std::vector<Case> const cases {
        { "the last word used counts", before_last + "bar", { both } },
        { "50 MB of words after it", before_last + "foo " + repeated("nowhere ", 50'000'000 / 8), { both, foo } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = f.ok("search_sessions", { { "projectId", project }, { "query", c.query } });
        EXPECT_THAT(ids_of(found), UnorderedElementsAreArray(c.expected));
    }
}

TEST(SessionCommands, ANewerSearchStopsTheOlderOneWhileOtherCommandsGoOn)
{
    Fixture f;
    auto project = f.new_project();
    // Enough matching atoms that the statement runs well past the engine's
    // progress check, where the older search is held.
    constexpr int ATOMS = 500;
    // Four sessions of 500 atoms each give the statement 2,000 matching rows to go through.
    constexpr int SESSIONS = 4;
    std::vector<std::string> needles;
    needles.reserve(ATOMS);
    for (int i = 0; i < ATOMS; ++i)
        needles.push_back("needle " + std::to_string(i));
    std::vector<std::string> ids;
    ids.reserve(SESSIONS);
    for (int i = 0; i < SESSIONS; ++i)
        ids.push_back(f.new_session(project, needles));
    json::Value const search { { "projectId", project }, { "query", "needle" } };

    // Has to be in place before the older search starts, or that search could finish without being
    // held.
    HeldSearch held;
    auto older = f.start("search_sessions", search);
    ASSERT_TRUE(held.wait_until_held());
    // This search completes while the older one is still held, so a new search does not have to
    // wait for the one it replaces.
    auto newer = f.ok("search_sessions", search);
    // The older search has been interrupted and is still in its statement.
    auto projects = f.ok("list_projects");
    auto listed = f.ok("list_sessions", { { "projectId", project } });
    // The held search cannot end before this, so the release has to come ahead of the wait for its
    // answer. The results of the other commands are already in hand by then, which shows that they
    // did not depend on it.
    held.release();

    // The wait is bounded, so that a search that never ends is reported as a failure here rather
    // than blocking in get().
    ASSERT_EQ(older.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto answer = older.get();
    EXPECT_FALSE(answer.ok);
    // The replaced search answers with an error of its own and not with an empty or partial list,
    // so a caller can tell it from a search that found nothing.
    EXPECT_EQ(answer.text, storage::SEARCH_SUPERSEDED);
    EXPECT_THAT(ids_of(newer), UnorderedElementsAreArray(ids));
    EXPECT_THAT(ids_of(listed), UnorderedElementsAreArray(ids));
    EXPECT_EQ(projects.size(), 1u);
}

TEST(SessionCommands, SearchFindsSavedTitlesOldAndNewButNotCreationTitles)
{
    Fixture f;
    auto project = f.new_project();
    // Without atoms, only its titles could make this session match a search.
    auto renamed = f.new_session(project, {}, "Creation");
    EXPECT_EQ(f.call("save_session", { { "sessionId", renamed }, { "title", "Alpha" } }).text, "null");
    EXPECT_EQ(f.call("save_session", { { "sessionId", renamed }, { "title", "Beta" } }).text, "null");

    auto search = [&](std::string_view query) { return ids_of(f.ok("search_sessions", { { "projectId", project }, { "query", query } })); };
    // Found although it has no atoms, by the earlier title too.
    EXPECT_THAT(search("alpha"), ElementsAre(renamed));
    EXPECT_THAT(search("beta"), ElementsAre(renamed));
    // The title given at creation is not searchable; only titles set through save_session are. The
    // earlier one, "Alpha", still matches after "Beta" has replaced it.
    EXPECT_THAT(search("creation"), testing::IsEmpty());
    EXPECT_THAT(ids_of(f.ok("list_sessions", { { "projectId", project } })), testing::IsEmpty());
}

TEST(SessionCommands, SaveMarksTheSessionAndRenamesItWithTheCleanedTitle)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "a" }, "Original");

    // A null title marks the session as saved and leaves its name alone.
    EXPECT_EQ(f.call("save_session", { { "sessionId", id }, { "title", nullptr } }).text, "null");
    EXPECT_EQ(saved_flag(f, id), "1");
    EXPECT_EQ(stored_title(f, id), "Original");

    struct Case {
        std::string title;
        std::string stored;
    };
    // Starts as 300 spaces, and each pair is overwritten with the two bytes of "é", which gives
    // 150 characters in 300 bytes.
    std::string two_byte(std::size_t { 150 } * 2, ' ');
    for (std::size_t i = 0; i < 150; ++i)
        two_byte.replace(i * 2, 2, "é");
    // All cases rename the same session in turn, so the one that expects "Original" has to come
    // first. The limit counts characters: "Ü" and 199 of the 250 "b" make 200 characters, though
    // they take 201 bytes.
    Case const cases[] = {
        { "\t  \t ", "Original" }, // empty once cleaned: no rename
        { "  Fix\x01 the\nbug\t ", "Fix thebug" },
        { std::string(250, 'a'), std::string(200, 'a') },
        { two_byte, two_byte }, // 300 bytes, 150 characters: kept whole
        { "Ü" + std::string(250, 'b'), "Ü" + std::string(199, 'b') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(f.call("save_session", { { "sessionId", id }, { "title", c.title } }).text, "null");
        EXPECT_EQ(stored_title(f, id), c.stored);
    }

    // A leading part that matches no session and a text that is not hexadecimal at all get the
    // same answer. No new session is made for either.
    EXPECT_EQ(f.error("save_session", { { "sessionId", "ffffffff-0000" }, { "title", "x" } }), "sessione non trovata — controlla l'ID");
    EXPECT_EQ(f.error("save_session", { { "sessionId", "zz" } }), "sessione non trovata — controlla l'ID");
    EXPECT_THAT(f.error("save_session", { { "sessionId", id }, { "title", 5 } }), StartsWith("invalid args `title` for command `save_session`: "));
}

TEST(SessionCommands, SaveByALeadingPartRenamesOnlyTheSessionItMarked)
{
    Fixture f;
    auto project = f.new_project();
    // Two ids that share their first eight characters.
    auto make_id = [](std::uint8_t last) {
        // The first four bytes spell "abcdef01", and only the last byte differs between the two
        // ids. 0x43 and 0x95 hold the version 4 and variant bits, so the ids are well-formed
        // random-type UUIDs.
        std::array<std::uint8_t, 16> bytes { 0xab, 0xcd, 0xef, 0x01, 0x11, 0x22, 0x43, 0x44, 0x95, 0x66, 0, 0, 0, 0, 0, last };
        return Uuid(bytes);
    };
    auto first = f.new_session(project, { "x" }, std::nullopt, make_id(1));
    auto second = f.new_session(project, { "y" }, std::nullopt, make_id(2));
    auto lone = f.new_session(project, { "z" });

    // Given in upper case, so a leading part matches regardless of letter case.
    EXPECT_EQ(f.call("save_session", { { "sessionId", "ABCDEF01" }, { "title", "Shared" } }).text, "null");
    auto first_title = stored_title(f, first);
    auto second_title = stored_title(f, second);
    // Exactly one of the two may be renamed, but which one is left open. The flag checks that
    // follow then tie the mark to the same session: the renamed one is saved and the other is
    // neither renamed nor saved.
    EXPECT_TRUE((first_title == "Shared") != (second_title == "Shared")) << first_title << " / " << second_title;
    EXPECT_EQ(saved_flag(f, first_title == "Shared" ? first : second), "1");
    EXPECT_EQ(saved_flag(f, first_title == "Shared" ? second : first), "0");

    EXPECT_EQ(f.call("save_session", { { "sessionId", lone.substr(0, 8) }, { "title", "Lone" } }).text, "null");
    EXPECT_EQ(stored_title(f, lone), "Lone");
    EXPECT_EQ(saved_flag(f, lone), "1");
}

TEST(SessionCommands, DuplicateCopiesTheAtomsUnderNewIds)
{
    Fixture f;
    auto project = f.new_project();
    auto source = f.new_session(project, { "one", "two", "three" }, "Alpha");

    auto copy = f.ok("duplicate_session", { { "sessionId", source } });
    ASSERT_TRUE(copy.is_string());
    auto copy_id = copy.get<std::string>();
    EXPECT_NE(copy_id, source);

    auto original_atoms = f.ok("load_session", { { "sessionId", source } });
    auto copied_atoms = f.ok("load_session", { { "sessionId", copy_id } });
    ASSERT_EQ(copied_atoms.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Position by position, so the copy also keeps the order of the source. The new atom ids
        // let both sets live side by side in the store.
        EXPECT_EQ(copied_atoms[i]["content"], original_atoms[i]["content"]);
        EXPECT_NE(copied_atoms[i]["id"], original_atoms[i]["id"]);
        EXPECT_EQ(copied_atoms[i]["sessionId"], copy_id);
    }
    auto listed = f.ok("list_sessions", { { "projectId", project } });
    auto found = std::find_if(listed.begin(), listed.end(), [&](auto const& s) { return s["id"] == copy_id; });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ((*found)["title"], "Alpha (copy)");
    // The copy has no usage of its own: its token count is 0 and its cost is null, not 0.
    EXPECT_EQ((*found)["inputTokens"], 0);
    EXPECT_TRUE((*found)["totalCostUsd"].is_null());
    EXPECT_EQ(saved_flag(f, copy_id), "1");

    auto untitled = f.new_session(project, { "u" });
    auto untitled_copy = f.ok("duplicate_session", { { "sessionId", untitled } }).get<std::string>();
    // A missing title counts as empty, so the leading space of the suffix remains.
    EXPECT_EQ(stored_title(f, untitled_copy), " (copy)");

    EXPECT_EQ(f.error("duplicate_session", { { "sessionId", "nope" } }), "Query returned no rows");
}

TEST(SessionCommands, AttachmentsLocalAtomsAndDeletion)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "a" });

    EXPECT_EQ(f.call("save_session_attachments", { { "sessionId", id }, { "filenames", { "a.txt", "b c" } } }).text, "null");
    EXPECT_EQ(f.ok("list_sessions", { { "projectId", project } })[0]["attachments"], json::Value({ "a.txt", "b c" }));
    // Saving replaces the whole list instead of adding to it, so an empty array clears the
    // attachments.
    EXPECT_EQ(f.call("save_session_attachments", { { "sessionId", id }, { "filenames", json::Value::array() } }).text, "null");
    EXPECT_EQ(f.ok("list_sessions", { { "projectId", project } })[0]["attachments"], json::Value::array());
    // An unknown session is no error here, unlike in save_session.
    EXPECT_EQ(f.call("save_session_attachments", { { "sessionId", "nope" }, { "filenames", { "x" } } }).text, "null");

    // Atoms are loaded oldest first, so the typed atom needs a later time than the first one to
    // come out at index 1.
    auto atom = make_atom(uuid_of(id), "typed by the user", Instant(std::chrono::seconds(1'800'000'000)));
    atom.atom_type = AtomType::UserReply;
    auto atom_args = json::Value { { "atom", parse(atom.to_json()) } };
    EXPECT_EQ(f.call("save_local_atom", atom_args).text, "null");
    // Sent twice with the same id: the call succeeds again, and the session still ends up with two
    // atoms, not three.
    EXPECT_EQ(f.call("save_local_atom", atom_args).text, "null");
    auto atoms = f.ok("load_session", { { "sessionId", id } });
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[1]["id"], atom.id.to_string());
    EXPECT_EQ(atoms[1]["atomType"], "UserReply");
    EXPECT_EQ(atoms[1]["content"], "typed by the user");

    // The fresh atom id rules out the case of a repeated atom, so the failure can come only from
    // the session id, which no stored session has.
    atom.id = Uuid::v4();
    atom.session_id = Uuid::v4();
    EXPECT_EQ(f.error("save_local_atom", { { "atom", parse(atom.to_json()) } }), "FOREIGN KEY constraint failed");

    EXPECT_EQ(f.call("delete_session", { { "sessionId", id } }).text, "null");
    EXPECT_EQ(f.ok("load_session", { { "sessionId", id } }), json::Value::array());
    EXPECT_EQ(f.ok("get_project", { { "id", project } })["sessionCount"], 0);
    // Deleting a session that is already gone succeeds, so a repeated request does no harm.
    EXPECT_EQ(f.call("delete_session", { { "sessionId", id } }).text, "null");
}

// A time from the page is kept to the nanosecond or refused; one that a
// 64-bit count of nanoseconds cannot hold must never be stored as another.
TEST(SessionCommands, LocalAtomTimesAreKeptExactlyOrRefusedOutOfRange)
{
    Fixture f;
    auto project = f.new_project();
    auto id = f.new_session(project, { "a" });
    struct Case {
        std::string_view received_at;
        std::string_view stored; // empty: refused
    };
    // The first two are the ends of the range, -2^63 and 2^63 - 1 nanoseconds from 1970, and
    // "...191Z" and "...808Z" lie one nanosecond outside. The offset has to be applied before the
    // range is checked: 00:47 at +01:00 is 23:47 UTC the day before, exactly the upper end, while
    // the same clock time as the upper end at -00:01 lies a minute past it.
    Case const cases[] = {
        { "1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224192Z" },
        { "2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775807Z" },
        { "2262-04-12T00:47:16.854775807+01:00", "2262-04-11T23:47:16.854775807Z" },
        { "1677-09-21T00:12:43.145224191Z", "" },
        { "2262-04-11T23:47:16.854775808Z", "" },
        { "2262-04-11T23:47:16.854775807-00:01", "" },
        { "0000-01-01T00:00:00Z", "" },
        { "1013-01-01T00:00:00.123Z", "" },
        { "9999-12-31T23:59:59Z", "" },
    };
    std::map<std::string, std::string> kept;
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.received_at));
        // Each round builds a whole valid atom and then changes only its time, so a refusal can be
        // due to nothing else.
        auto atom = parse(make_atom(uuid_of(id), "typed by the user", Instant()).to_json());
        atom["receivedAt"] = c.received_at;
        if (c.stored.empty()) {
            EXPECT_THAT(f.error("save_local_atom", { { "atom", atom } }),
                StartsWith("invalid args `atom` for command `save_local_atom`: time out of range"));
            continue;
        }
        EXPECT_EQ(f.call("save_local_atom", { { "atom", atom } }).text, "null");
        kept[atom["id"].get<std::string>()] = std::string(c.stored);
    }
    auto loaded = f.ok("load_session", { { "sessionId", id } });
    // The first atom and the three accepted ones make four; a refused atom must not leave a row
    // behind.
    ASSERT_EQ(loaded.size(), 1 + kept.size());
    for (auto const& atom : loaded) {
        auto found = kept.find(atom["id"].get<std::string>());
        // The session's first atom is not in the map and is passed over; the size check above
        // already accounts for it.
        if (found != kept.end()) {
            EXPECT_EQ(atom["receivedAt"], found->second);
        }
    }
}

TEST(SessionCommands, ArgumentFailures)
{
    Fixture f;
    // Keys are matched by exact case, so "Atom" counts as missing. The atom without content also
    // lacks filePath, fileType and action, yet only content is reported: fields that may be null
    // may be left out too, while collapsed may not.
    testkit::ArgumentFailure const cases[] = {
        { "list_sessions", "{}", "invalid args `projectId` for command `list_sessions`: command list_sessions missing required key projectId" },
        { "search_sessions", R"({"query":"x"})", "invalid args `projectId` for command `search_sessions`: command search_sessions missing required key projectId" },
        { "search_sessions", R"({"projectId":"p","query":null})", "invalid args `query` for command `search_sessions`: command search_sessions missing required key query" },
        { "load_session", R"({"sessionId":1})", "invalid args `sessionId` for command `load_session`: invalid type" },
        { "save_session", R"({"title":"t"})", "invalid args `sessionId` for command `save_session`: command save_session missing required key sessionId" },
        { "delete_session", R"({"sessionId":[]})", "invalid args `sessionId` for command `delete_session`: invalid type" },
        { "duplicate_session", "{}", "invalid args `sessionId` for command `duplicate_session`: command duplicate_session missing required key sessionId" },
        { "save_session_attachments", R"({"sessionId":"s"})", "invalid args `filenames` for command `save_session_attachments`: command save_session_attachments missing required key filenames" },
        { "save_session_attachments", R"({"sessionId":"s","filenames":"a"})", "invalid args `filenames` for command `save_session_attachments`: " },
        { "save_session_attachments", R"({"sessionId":"s","filenames":["a",1]})", "invalid args `filenames` for command `save_session_attachments`: " },
        { "save_local_atom", "{}", "invalid args `atom` for command `save_local_atom`: command save_local_atom missing required key atom" },
        { "save_local_atom", R"({"atom":{"id":"x"}})", "invalid args `atom` for command `save_local_atom`: " },
        { "save_local_atom", R"({"atom":{"id":"6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6f","sessionId":"6f1c2a4e-8b3d-4f5a-9c7e-1d2b3a4c5e6f","atomType":"AgentNote","collapsed":false,"source":"Stdout","receivedAt":"2025-01-01T00:00:00Z"}})",
            "invalid args `atom` for command `save_local_atom`: missing field `content`" },
        { "save_local_atom", R"({"Atom":{}})", "invalid args `atom` for command `save_local_atom`: command save_local_atom missing required key atom" },
        { "save_local_atom", R"({"atom":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","atomType":"UserReply","filePath":null,"fileType":null,"action":null,"content":"yes, go on","source":"Stdout","receivedAt":"2025-03-04T05:06:07.123456789Z","sessionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7"}})",
            "invalid args `atom` for command `save_local_atom`: missing field `collapsed`" },
        { "save_local_atom", R"({"atom":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","atomType":"UserReply","filePath":null,"fileType":"code","action":null,"content":"yes, go on","collapsed":false,"source":"Stdout","receivedAt":"2025-03-04T05:06:07.123456789Z","sessionId":"7c9e6679-7425-40de-944b-e07fc1f90ae7"}})",
            "invalid args `atom` for command `save_local_atom`: unknown variant `code`, expected one of `Code`, `Config`, `Markup`, `Style`, `Build`, `Data`, `Other`" },
    };
    f.expect_argument_failures(cases);
    // The argument checks come before the store is opened, so not even a bad save_local_atom
    // creates the file.
    EXPECT_FALSE(std::filesystem::exists(f.db_file()));
}
