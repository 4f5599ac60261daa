/*
 * Tests the session store through its public functions against an SQLite file in a temporary home:
 * building of full-text queries, search and listing, rename and save, usage and attachments,
 * deletion and duplication. Rows are made through the store itself; where the stored form matters,
 * a second direct connection reads or overwrites them, and the store is then asked again. The
 * search tests share a set of sessions with fixed start times, so results can be compared as exact
 * ordered lists. Each test has its own home, which is why counts over whole tables can be exact.
 */
#include <algorithm>
#include <future>
#include <limits>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvalt/storage/session_store.hpp"
#include "storage_fixture.hpp"
#include "testkit/held_search.hpp"

namespace orvalt::storage::testing {
namespace {

using SessionStoreTest = StoreTest;

// Keeps the order of the result, so comparing the ids checks membership and order at once. Tests
// that don't care about order sort afterwards.
std::vector<std::string> ids_of(std::vector<Session> const& sessions)
{
    std::vector<std::string> ids;
    ids.reserve(sessions.size());
    for (auto const& session : sessions)
        ids.push_back(session.id);
    return ids;
}

TEST(FtsQuery, QuotesEveryWordAsAPrefixPhrase)
{
    struct Case {
        char const* query;
        char const* match;
    };
    Case const cases[] {
        { "config pars", "\"config\"* \"pars\"*" },
        { "ab\"c", "\"ab\"\"c\"*" },
        { "  one\t\ntwo  ", "\"one\"* \"two\"*" },
        { "a\u00a0b", "\"a\"* \"b\"*" },
        { "\"", "\"\"\"\"*" },
        { "NEAR(a b)", "\"NEAR(a\"* \"b)\"*" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(fts_query(c.query), c.match);
    }
}

// The word `times` times over, made by doubling: the 50 MB texts would
// otherwise take longer to make than to search.
std::string repeated(std::string_view word, std::size_t times)
{
    auto const size = word.size() * times;
    std::string text;
    text.reserve(size);
    // With times 0 this leaves the text empty and the loop below never runs; otherwise it is one
    // whole copy of the word.
    text = word.substr(0, size);
    // Each pass appends the text to itself, cut to what is still lacking. For "ab" three times the
    // size goes 2, 4, 6: the last pass takes 2 bytes of the 4. The text is always whole copies, so
    // a cut piece still continues the pattern.
    while (text.size() < size)
        text.append(text, 0, std::min(text.size(), size - text.size()));
    return text;
}

// Callers divide this by the byte length of the repeated word, such as 2 for "x " or 8 for
// "nowhere ".
constexpr std::size_t FIFTY_MB = 50'000'000;

TEST(FtsQuery, UsesTheFirstWordsOnly)
{
    std::string first, match;
    for (std::size_t i = 0; i < FTS_QUERY_WORDS; ++i) {
        // The separator also ends the last word, so text appended below starts a new word past the
        // limit instead of lengthening the last one used.
        first += "w" + std::to_string(i) + " \t";
        match += (i == 0 ? "" : " ") + ("\"w" + std::to_string(i) + "\"*");
    }
    EXPECT_EQ(fts_query(first), match);
    EXPECT_EQ(fts_query(first + "later \"words\""), match);
    EXPECT_EQ(fts_query(first + repeated("x ", FIFTY_MB / 2)), match);
}

TEST(FtsQuery, CutsALongWordAtTheLastCharacterThatFits)
{
    // "é" is two bytes: the one that would straddle the cap is left out whole.
    auto const fits = std::string(FTS_WORD_BYTES - 1, 'a');
    // The word is one byte below the cap and "é" would take it one byte above. The rest of a cut
    // word is skipped, so "next" is the second word, not the tail.
    EXPECT_EQ(fts_query(fits + "é" + " next"), "\"" + fits + "\"* \"next\"*");
    // Here "b" fills the cap exactly. The tail holds no white space, so all of it belongs to the
    // same word and is dropped with it.
    EXPECT_EQ(fts_query(fits + "b" + repeated("c.", FIFTY_MB / 2) + " next"), "\"" + fits + "b\"* \"next\"*");
}

// One session for each search behaviour, started at seconds 1 to 5, so newest first means the
// higher second first. The session in the other project holds "configuration parser" too and would
// show up if a search ignored the project.
class SearchTest : public SessionStoreTest {
protected:
    void SetUp() override
    {
        m_project = new_project();
        m_both = session_with("The configuration parser is ready", 1);
        m_one = session_with("configuration only", 2);
        m_cafe = session_with("Café crème", 3);
        m_quoted = session_with("say ab\"c now", 4);
        // The title is given at creation and is not found by search, whereas the title set by
        // rename_session below is.
        m_titled_at_start = session_with("nothing special", 5, "Zephyr");
        // Has no atoms: search finds it by its new title, but the list leaves it out.
        m_renamed = new_session(m_project).to_string();
        rename_session(m_renamed, "Release notes");
        auto other = new_project("Other");
        session_with_in(other, "configuration parser elsewhere", 6);
    }

    std::string session_with(std::string content, long long second, std::optional<std::string> title = {})
    {
        return session_with_in(m_project, std::move(content), second, std::move(title));
    }
    // `second` must be a single digit, since it is written after a fixed 0: 6 gives 00:00:06, but
    // 10 would give 00:00:010. The session is created first because start_at changes an existing
    // row.
    std::string session_with_in(
        std::string const& project, std::string content, long long second, std::optional<std::string> title = {})
    {
        auto id = new_session(project, std::move(title));
        save_local_atom(make_atom(id, std::move(content)));
        // Fixed start times make the order newest first checkable.
        start_at(id.to_string(), "2025-01-01T00:00:0" + std::to_string(second) + "+00:00");
        return id.to_string();
    }

    // Stores the text as given, with no check of its form, which lets a test use times that are
    // not real ones. An unknown id changes nothing and raises no error.
    void start_at(std::string const& id, std::string const& time)
    {
        auto database = raw();
        SQLite::Statement update(database, "UPDATE sessions SET started_at = ?1 WHERE id = ?2");
        update.bind(1, time);
        update.bind(2, id);
        update.exec();
    }

    std::string m_project;
    std::string m_both, m_one, m_cafe, m_quoted, m_titled_at_start, m_renamed;
};

TEST_F(SearchTest, MatchesEveryWordAsAPrefixNewestFirst)
{
    struct Case {
        char const* query;
        std::vector<std::string> expected;
    };
    // Words must all match, in any order, so "config pars" leaves out m_one. Case and accents
    // don't count. Queries of punctuation alone find nothing; they neither fail nor fall back to
    // the list as a blank query does.
    std::vector<Case> const cases {
        { "config pars", { m_both } },
        { "CONFIG", { m_one, m_both } },
        { "cafe", { m_cafe } },
        { "crème café", { m_cafe } },
        { "ab\"c", { m_quoted } },
        { "release", { m_renamed } },
        { "zephyr", {} },
        { "-", {} },
        { "\"", {} },
        { "NEAR(config", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids_of(search_sessions(m_project, c.query)), c.expected);
    }
}

TEST_F(SearchTest, TheFirstWordsOfTheQueryDecide)
{
    // Fills all but one of the words a query may use, so the next word appended is the last that
    // counts.
    auto const before_last = repeated("configuration ", FTS_QUERY_WORDS - 1);
    struct Case {
        char const* name;
        std::string query;
        std::vector<std::string> expected;
    };
    // Pushed one by one: a list initialiser would copy every 50 MB text.
    std::vector<Case> cases;
    cases.push_back({ "the last word used counts", before_last + "parser", { m_both } });
    // If "nowhere" were used, no session would match, as none contains it.
    cases.push_back({ "the word after it does not", before_last + "configuration nowhere", { m_one, m_both } });
    cases.push_back({ "50 MB of words after it", before_last + "configuration " + repeated("nowhere ", FIFTY_MB / 8),
        { m_one, m_both } });
    // Finds each session with a word starting with c, including the c after the quote in ab"c.
    // "nothing special" has none, so m_titled_at_start is missing.
    cases.push_back({ "50 MB of one-letter words", repeated("c ", FIFTY_MB / 2), { m_quoted, m_cafe, m_one, m_both } });
    // Leading white space uses up neither the word limit nor the byte cap.
    cases.push_back({ "50 MB of white space first", std::string(FIFTY_MB, ' ') + "parser", { m_both } });
    // Bounded, not matched: the cut word is still a phrase no atom holds.
    cases.push_back({ "one word of 50 MB", "configuration." + repeated("p.", FIFTY_MB / 2), {} });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids_of(search_sessions(m_project, c.query)), c.expected);
    }
}

// A few matches among many sessions are looked up by their numbers and put
// in order afterwards: newest first by the bytes of the stored time (a byte
// past ASCII is greater, as the engine orders text), and sessions of the
// same time in the order their first atoms came.
TEST_F(SearchTest, FewMatchesAmongManyComeNewestFirstBytewise)
{
    // None of these match; they only make the matching sessions a small share of the project.
    for (int i = 0; i < 40; ++i)
        session_with("filler text " + std::to_string(i), 0);
    std::vector<std::string> matching;
    // Expected order by index is 2, 0, 1, 3, 4: byte c3 is above '9', '9' is above '1', and "10"
    // is above its own prefix "1". Comparing signed bytes would put index 2 last, and comparing
    // numbers would put 10 before 9. Indexes 1 and 3 tie and keep the order of creation.
    for (char const* time : { "2026-02-01 9", "2026-02-01 10", "2026-02-01 \xc3\xa9", "2026-02-01 10", "2026-02-01 1" }) {
        matching.push_back(session_with("marmalade", 0));
        start_at(matching.back(), time);
    }
    EXPECT_EQ(ids_of(search_sessions(m_project, "marmalade")),
        (std::vector<std::string> { matching[2], matching[0], matching[1], matching[3], matching[4] }));
}

TEST_F(SessionStoreTest, ANewerSearchStopsTheOlderOneAndNothingElse)
{
    // Enough matching atoms that the statement runs well past the engine's
    // progress check, where the older search is held.
    constexpr int ATOMS = 500;
    auto project = new_project();
    std::vector<std::string> expected;
    for (int s = 0; s < 4; ++s) {
        auto id = Uuid::v4();
        auto store = SessionStore::create({ .session_id = id, .project_id = project });
        for (int a = 0; a < ATOMS; ++a)
            store.add_atom(make_atom(id, "needle pin " + std::to_string(a)));
        store.flush();
        expected.push_back(id.to_string());
    }
    // These sessions have no fixed start times, so both sides are sorted and compared as sets.
    std::ranges::sort(expected);
    auto sorted_ids = [](std::vector<Session> const& sessions) {
        auto ids = ids_of(sessions);
        std::ranges::sort(ids);
        return ids;
    };

    // A long word is read by the statement, a short one by the walk over
    // its rows: either is stopped.
    for (std::string word : { "needle", "pin" }) {
        SCOPED_TRACE(word);
        // Must exist before the older search starts, so that this search is the one held.
        testkit::HeldSearch held;
        // The async policy forces a separate thread. A deferred call would not start until get(),
        // and the wait below would never see it held.
        auto older = std::async(std::launch::async, [&] { return error_of([&] { search_sessions(project, word); }); });
        ASSERT_TRUE(held.wait_until_held());
        // Runs to its end on this thread while the older search is still held, so it cannot be
        // waiting for it.
        auto newer = search_sessions(project, word);
        // The older search's connection has been interrupted and it is still in
        // its statement: other work on the store goes on untouched.
        auto listed = list_sessions(project);
        auto one = get_session(expected[0]);
        // Must come before older.get(), which waits for the held thread to finish.
        held.release();

        EXPECT_EQ(older.get(), SEARCH_SUPERSEDED);
        EXPECT_EQ(sorted_ids(newer), expected);
        EXPECT_EQ(sorted_ids(listed), expected);
        EXPECT_EQ(one.atom_count, static_cast<std::uint64_t>(ATOMS));
        // A further search after the stopped one shows that the interruption does not carry over.
        EXPECT_EQ(sorted_ids(search_sessions(project, word)), expected);
    }
}

TEST_F(SearchTest, BlankQueryIsTheListWhichLeavesOutAtomlessSessions)
{
    auto listed = ids_of(list_sessions(m_project));
    std::vector<std::string> expected { m_titled_at_start, m_quoted, m_cafe, m_one, m_both };
    EXPECT_EQ(listed, expected);
    // The ideographic space U+3000 counts as white space, so this query has no words and gives the
    // list.
    EXPECT_EQ(ids_of(search_sessions(m_project, " \t\u3000")), expected);
    EXPECT_TRUE(list_sessions("no-such-project").empty());
}

TEST_F(SessionStoreTest, ReadersWithoutADatabaseFileMakeNone)
{
    EXPECT_TRUE(list_sessions("p").empty());
    EXPECT_TRUE(search_sessions("p", "word").empty());
    EXPECT_TRUE(search_sessions("p", "").empty());
    // Checks the path directly, because query_count and query_text open with OPEN_CREATE and would
    // make the file themselves.
    EXPECT_FALSE(std::filesystem::exists(db_file()));
    EXPECT_EQ(error_of([] { get_session("x"); }), "Query returned no rows");
}

TEST_F(SessionStoreTest, SaveAndRenameMatchByPrefix)
{
    auto project = new_project();
    auto id = new_session(project).to_string();
    auto upper = id.substr(0, 8);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    // An upper-case prefix of eight characters finds the session, and the answer is the full id as
    // stored.
    EXPECT_EQ(save_session(upper), id);
    EXPECT_EQ(query_text("SELECT saved FROM sessions"), "1");
    // 'n' is not a hex digit, so this can't be the start of a random id by chance. Saving with no
    // match throws, while renaming with no match, below, does nothing.
    EXPECT_EQ(error_of([] { save_session("ffffffff-no"); }), "sessione non trovata — controlla l'ID");

    rename_session(id.substr(0, 8), "Same");
    rename_session(id, "Same");
    EXPECT_EQ(get_session(id).title, "Same");
    // Each update of the title adds a search row, even an unchanged one.
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions_fts"), 2);
    EXPECT_NO_THROW(rename_session("zzz", "none"));
}

TEST_F(SessionStoreTest, UsageAndAttachmentsReplaceTheStoredValues)
{
    auto id = new_session(new_project()).to_string();
    update_session_usage(id, { .input_tokens = 10, .output_tokens = 20, .total_cost_usd = 0.5 });
    // Leaves out the cost, and the earlier 0.5 becomes null. Counts are replaced too, not added
    // up: input goes from 10 to 1, not 11.
    update_session_usage(
        id, { .cache_read_tokens = 3, .cache_write_tokens = 4, .input_tokens = 1, .output_tokens = 2 });
    auto session = get_session(id);
    EXPECT_EQ(session.input_tokens, 1u);
    EXPECT_EQ(session.output_tokens, 2u);
    EXPECT_EQ(session.cache_read_tokens, 3u);
    EXPECT_EQ(session.cache_write_tokens, 4u);
    EXPECT_EQ(session.total_cost_usd, std::nullopt);

    save_session_attachments(id, { "a.png", "b \"c\".txt" });
    // Compares the raw column, which pins the stored form: a JSON array without spaces, with inner
    // quotes escaped.
    EXPECT_EQ(query_text("SELECT attachments FROM sessions"), R"(["a.png","b \"c\".txt"])");
    EXPECT_EQ(get_session(id).attachments, (std::vector<std::string> { "a.png", "b \"c\".txt" }));
    // An empty list is stored as an empty array, not as null.
    save_session_attachments(id, {});
    EXPECT_EQ(query_text("SELECT attachments FROM sessions"), "[]");
}

// The store keeps signed 64-bit counts: a larger count is held at the
// largest one, never wrapped into a negative number.
TEST_F(SessionStoreTest, UsageCountPastTheStoredRangeIsHeldAtTheLargest)
{
    auto id = new_session(new_project()).to_string();
    update_session_usage(id, { .input_tokens = std::numeric_limits<std::uint64_t>::max() });
    // 2^64 - 1 goes in and 2^63 - 1 comes back.
    EXPECT_EQ(get_session(id).input_tokens, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

TEST_F(SessionStoreTest, StoredValuesReadByTheirRules)
{
    auto id = new_session(new_project()).to_string();
    struct Case {
        char const* assignment;
        std::string error; // empty: the read succeeds
    };
    // Bad attachments never fail the read: even one element of the wrong type empties the whole
    // list, "a" included. A wrong type in the other columns shown does fail it. The messages carry
    // the column's index, so changing the order of the columns read changes these texts.
    Case const cases[] {
        { "attachments = 'not json'", "" },
        { "attachments = '[\"a\", 1]'", "" },
        { "attachments = '{\"a\": 1}'", "" },
        { "total_cost_usd = 2", "" },
        { "total_cost_usd = 'cheap'", "Invalid column type Text at index: 11, name: total_cost_usd" },
        { "input_tokens = 1.5", "Invalid column type Real at index: 7, name: input_tokens" },
        { "command = x'07'", "Invalid column type Blob at index: 3, name: command" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.assignment);
        {
            auto database = raw();
            // Puts the columns back first, so that a bad value from the case before can't cause
            // this one's result.
            database.exec("UPDATE sessions SET attachments = NULL, total_cost_usd = NULL, input_tokens = 0, "
                          "command = NULL");
            database.exec(std::string("UPDATE sessions SET ") + c.assignment);
        }
        if (c.error.empty()) {
            auto session = get_session(id);
            EXPECT_TRUE(session.attachments.empty());
        } else {
            EXPECT_EQ(error_of([&] { get_session(id); }), c.error);
        }
    }
}

TEST_F(SessionStoreTest, DeleteRemovesAtomsAndRow)
{
    auto project = new_project();
    auto id = new_session(project);
    auto kept = new_session(project);
    save_local_atom(make_atom(id, "one"));
    save_local_atom(make_atom(kept, "two"));
    delete_session(id.to_string());
    // Each session had one atom, so one row left in each table means the deletion stopped at its
    // own session.
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions"), 1);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM atoms"), 1);
    EXPECT_NO_THROW(delete_session("no-such-id"));
}

TEST_F(SessionStoreTest, DuplicateCopiesTheRowAndTheAtomsAsStored)
{
    auto project = new_project();
    auto titled = new_session(project, "Login fix");
    auto untitled = new_session(project);
    save_local_atom(make_atom(titled, "first", at_second(1'700'000'000)));
    save_local_atom(make_atom(titled, "second", at_second(1'700'000'001)));
    update_session_usage(titled.to_string(), { .input_tokens = 5, .total_cost_usd = 1.0 });
    save_session_attachments(titled.to_string(), { "a.png" });
    {
        auto database = raw();
        // Moves the sources far into the past, so the copy comes first in the list below only if
        // it has a later start time of its own.
        database.exec("UPDATE sessions SET started_at = '2000-01-01T00:00:00+00:00'");
        // A type and a time the store would not write itself: they survive only if the columns are
        // copied as they are.
        database.exec("UPDATE atoms SET atom_type = 'Weird', received_at = 'not a time!' WHERE content = 'second'");
    }

    auto copy_id = duplicate_session(titled.to_string());
    auto copy = get_session(copy_id);
    EXPECT_EQ(copy.title, "Login fix (copy)");
    EXPECT_EQ(copy.project_id, project);
    EXPECT_EQ(copy.atom_count, 2u);
    EXPECT_EQ(copy.input_tokens, 0u);
    EXPECT_EQ(copy.total_cost_usd, std::nullopt);
    EXPECT_TRUE(copy.attachments.empty());
    // No save_session call is made here, so the one saved row comes from the duplication.
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sessions WHERE saved = 1"), 1);
    EXPECT_EQ(list_sessions(project).front().id, copy_id);

    // Keeps the atom id apart from the joined columns, because the ids must differ while the rest
    // must be equal. 'not a time!' sorts after the first atom's time, which puts the altered atom
    // at index 1.
    auto rows = [&](std::string const& session) {
        auto database = raw();
        SQLite::Statement query(database,
            "SELECT id, atom_type || '|' || content || '|' || received_at FROM atoms WHERE session_id = ?1 "
            "ORDER BY received_at");
        query.bind(1, session);
        std::vector<std::pair<std::string, std::string>> out;
        while (query.executeStep())
            out.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
        return out;
    };
    auto source_rows = rows(titled.to_string());
    auto copy_rows = rows(copy_id);
    // Stops the test here on a wrong count, since the loop and the check after it index the rows.
    ASSERT_EQ(copy_rows.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy_rows[i].first, source_rows[i].first);
        EXPECT_EQ(copy_rows[i].second, source_rows[i].second);
    }
    EXPECT_EQ(copy_rows[1].second, "Weird|second|not a time!");

    // A missing title is treated as empty, so the suffix stands alone with its leading space.
    EXPECT_EQ(get_session(duplicate_session(untitled.to_string())).title, " (copy)");
    EXPECT_EQ(error_of([] { duplicate_session("no-such-id"); }), "Query returned no rows");
}

}
}
