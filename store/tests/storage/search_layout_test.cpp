// The search layout answers exactly what the statements over sessions_fts
// answer: the same sessions, in the same order, with the same atom counts,
// on a new database, on one an older build made (before, during and after
// its one-time step, also when that step is killed), and while an older
// build goes on writing into it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "orvalt/core/uuid.hpp"
#include "orvalt/storage/search_layout.hpp"
#include "orvalt/storage/session_store.hpp"
#include "storage_fixture.hpp"

namespace orvalt::storage::testing {
namespace {

// The statements over sessions_fts, with the atom count made per call.
constexpr char const* REFERENCE_COLUMNS
    = "SELECT s.id, (SELECT COUNT(*) FROM atoms a WHERE a.session_id = s.id) FROM sessions s";
constexpr char const* REFERENCE_SEARCH
    = " JOIN (SELECT DISTINCT session_id FROM sessions_fts WHERE sessions_fts MATCH ?1) f ON f.session_id = s.id "
      "WHERE s.project_id = ?2 ORDER BY s.started_at DESC";
constexpr char const* REFERENCE_LIST
    = " WHERE s.project_id = ?1 AND EXISTS (SELECT 1 FROM atoms a WHERE a.session_id = s.id) "
      "ORDER BY s.started_at DESC";

// What an older build leaves: the tables it knows, none of the layout's.
constexpr char const* DROP_LAYOUT
    = "DROP TRIGGER search_atoms_insert; DROP TRIGGER search_atoms_delete; DROP TRIGGER search_sessions_title; "
      "DROP TRIGGER search_sessions_delete; DROP INDEX idx_atoms_session_time; DROP TABLE search_text; "
      "DROP TABLE search_session_keys; DROP TABLE search_state;";

using Rows = std::vector<std::pair<std::string, std::uint64_t>>;

Rows rows_of(std::vector<Session> const& sessions)
{
    Rows rows;
    for (auto const& session : sessions)
        rows.emplace_back(session.id, session.atom_count);
    return rows;
}

Rows rows_of(SQLite::Statement& query)
{
    Rows rows;
    while (query.executeStep())
        rows.emplace_back(query.getColumn(0).getString(), static_cast<std::uint64_t>(query.getColumn(1).getInt64()));
    return rows;
}

// Words of a small vocabulary, drawn with Zipf frequencies: a few are in
// nearly every atom, most in a handful.
class Words {
public:
    static constexpr int VOCABULARY = 600;

    explicit Words(unsigned seed)
        : m_random(seed)
    {
        double total = 0;
        for (int rank = 1; rank <= VOCABULARY; ++rank) {
            total += 1.0 / std::pow(rank, 1.07);
            m_cumulative.push_back(total);
        }
    }

    static std::string word(int index)
    {
        static char const* const syllables[] = { "ka", "to", "mi", "re", "su", "lo", "ne", "pa", "vi", "do" };
        std::string text;
        for (int n = index + 10; n > 0; n /= 10)
            text += syllables[n % 10];
        return text;
    }

    std::string text(int words)
    {
        std::uniform_real_distribution<double> uniform(0, m_cumulative.back());
        std::string text;
        for (int i = 0; i < words; ++i) {
            auto index = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), uniform(m_random))
                - m_cumulative.begin();
            if (!text.empty())
                text += i % 7 == 3 ? "." : " ";
            text += word(static_cast<int>(index));
        }
        return text;
    }

    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

private:
    std::mt19937 m_random;
    std::vector<double> m_cumulative;
};

class SearchLayoutTest : public StoreTest {
protected:
    void SetUp() override
    {
        for (char const* title : { "Uno", "Due", "Tre" })
            m_projects.push_back(new_project(title));
    }

    void TearDown() override { set_layout_row_hook({}); }

    // Writes as any build writes, on a connection of its own with foreign
    // keys on: sessions with distinct start times, atoms (some sessions
    // none), renamed titles, and a few sessions and atoms deleted again.
    void write_corpus(unsigned seed, int sessions)
    {
        Words words(seed);
        auto first = m_sessions.size();
        auto database = raw();
        database.exec("PRAGMA foreign_keys=ON");
        database.exec("BEGIN");
        SQLite::Statement session(database,
            "INSERT INTO sessions (id, project_id, started_at, saved, title) VALUES (?1, ?2, ?3, 0, ?4)");
        SQLite::Statement atom(database,
            "INSERT INTO atoms (id, session_id, atom_type, content, source, received_at) "
            "VALUES (?1, ?2, 'AgentNote', ?3, 'Stdout', ?4)");
        for (int s = 0; s < sessions; ++s) {
            auto id = Uuid::v4().to_string();
            session.bind(1, id);
            session.bind(2, m_projects[static_cast<std::size_t>(s % 3)]);
            session.bind(3, "2026-01-01 00:00:" + std::to_string(m_next_time++));
            // A title given with the row is not searched.
            session.bind(4, words.text(2));
            session.exec();
            session.reset();
            auto atoms = s % 11 == 5 ? 0 : words.number(1, 40);
            for (int a = 0; a < atoms; ++a) {
                atom.bind(1, Uuid::v4().to_string());
                atom.bind(2, id);
                atom.bind(3, words.text(words.number(1, 12)));
                atom.bind(4, "2026-01-01 00:00:" + std::to_string(a));
                atom.exec();
                atom.reset();
            }
            if (s % 4 == 1)
                rename(database, id, words.text(3));
            m_sessions.push_back(id);
        }
        database.exec("COMMIT");
        // Atoms deleted while their session stays: their texts still match.
        database.exec("DELETE FROM atoms WHERE rowid IN (SELECT rowid FROM atoms WHERE rowid % 13 = 0)");
        delete_session(m_sessions[first + static_cast<std::size_t>(sessions / 2)]);
    }

    static void rename(SQLite::Database& database, std::string const& id, std::string const& title)
    {
        SQLite::Statement update(database, "UPDATE sessions SET title = ?1 WHERE id = ?2");
        update.bind(1, title);
        update.bind(2, id);
        update.exec();
    }

    // The query classes: a rare word, a mid word, two words, a short prefix,
    // a common word, a word of two tokens, a word the tokenizer folds, a
    // single letter, a pasted text.
    static std::vector<std::string> queries()
    {
        Words pasted(99);
        return { Words::word(590), Words::word(420), Words::word(150), Words::word(40), Words::word(0),
            Words::word(2) + " " + Words::word(70), Words::word(1) + " " + Words::word(3) + " " + Words::word(5),
            Words::word(0).substr(0, 2), Words::word(0).substr(0, 3), Words::word(7), Words::word(0) + "." + Words::word(1), "\"" + Words::word(4), "zzzz", "KÀT", "k", pasted.text(80) };
    }

    // Every query and every list of every project, against the reference.
    void expect_reference_rows()
    {
        auto database = raw();
        for (auto const& project : m_projects) {
            SQLite::Statement list(database, std::string(REFERENCE_COLUMNS) + REFERENCE_LIST);
            list.bind(1, project);
            auto expected_list = rows_of(list);
            EXPECT_FALSE(expected_list.empty());
            EXPECT_EQ(rows_of(list_sessions(project)), expected_list);
            for (auto const& query : queries()) {
                SQLite::Statement search(database, std::string(REFERENCE_COLUMNS) + REFERENCE_SEARCH);
                search.bind(1, fts_query(query));
                search.bind(2, project);
                EXPECT_EQ(rows_of(search_sessions(project, query)), rows_of(search))
                    << "query " << query.substr(0, 60) << " in " << project;
            }
        }
    }

    void make_older_database()
    {
        raw().exec(DROP_LAYOUT);
        ASSERT_TRUE(search_layout_pending());
    }

    // The layout holds one row per sessions_fts row of a stored session,
    // under the session's number: no row taken over twice, none missed.
    void expect_layout_complete()
    {
        EXPECT_FALSE(search_layout_pending());
        EXPECT_EQ(query_count("SELECT COUNT(*) FROM search_text"),
            query_count("SELECT COUNT(*) FROM sessions_fts WHERE session_id IN (SELECT id FROM sessions)"));
        EXPECT_EQ(query_count("SELECT COUNT(*) FROM search_session_keys WHERE session_id NOT IN "
                              "(SELECT id FROM sessions)"),
            0);
    }

    std::vector<std::string> m_projects;
    std::vector<std::string> m_sessions;
    int m_next_time = 10;
};

TEST_F(SearchLayoutTest, NewDatabaseAnswersTheReferenceRows)
{
    EXPECT_FALSE(search_layout_pending());
    write_corpus(1, 150);
    expect_reference_rows();
    expect_layout_complete();
}

TEST_F(SearchLayoutTest, OlderDatabaseAnswersTheReferenceBeforeAndAfterItsStep)
{
    write_corpus(2, 150);
    make_older_database();
    expect_reference_rows();

    std::vector<LayoutProgress> seen;
    EXPECT_TRUE(upgrade_search_layout([&](LayoutProgress p) { seen.push_back(p); }, 97));
    ASSERT_GT(seen.size(), 2u);
    auto total = static_cast<std::uint64_t>(query_count("SELECT COUNT(*) FROM sessions_fts"));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].total, total);
        EXPECT_LE(seen[i].done, total);
        if (i > 0) {
            EXPECT_GE(seen[i].done, seen[i - 1].done);
        }
    }
    EXPECT_EQ(seen.back().done, total);
    expect_layout_complete();
    expect_reference_rows();
    EXPECT_FALSE(upgrade_search_layout({}));
}

TEST_F(SearchLayoutTest, StepKilledInTheMiddleIsFinishedByTheNextStart)
{
    write_corpus(3, 120);
    make_older_database();
    auto total = query_count("SELECT COUNT(*) FROM sessions_fts");

    // The child dies inside its third batch, its transaction open.
    auto child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rows = 0;
        set_layout_row_hook([&] {
            if (++rows == 250)
                ::_exit(0);
        });
        try {
            upgrade_search_layout({}, 100);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The two committed batches are kept; the search still reads sessions_fts.
    EXPECT_TRUE(search_layout_pending());
    EXPECT_EQ(query_count("SELECT build_count FROM search_state"), 200);
    expect_reference_rows();

    std::vector<LayoutProgress> seen;
    EXPECT_TRUE(upgrade_search_layout([&](LayoutProgress p) { seen.push_back(p); }, 100));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().done, 300u);
    EXPECT_EQ(seen.back().done, static_cast<std::uint64_t>(total));
    expect_layout_complete();
    expect_reference_rows();
}

TEST_F(SearchLayoutTest, WritesDuringAndAfterTheStepByABuildThatKnowsNothingOfIt)
{
    write_corpus(4, 90);
    make_older_database();
    // Halfway through the step, another program writes: new sessions and
    // atoms, renames, a deleted session and a deleted project.
    int rows = 0;
    bool written = false;
    set_layout_row_hook([&] { ++rows; });
    upgrade_search_layout(
        [&](LayoutProgress p) {
            if (written || p.done * 2 < p.total)
                return;
            written = true;
            write_corpus(5, 30);
            auto database = raw();
            rename(database, m_sessions[3], "rinominata " + Words::word(590));
        },
        150);
    EXPECT_TRUE(written);
    expect_layout_complete();
    expect_reference_rows();

    // After it, the same; the layout's triggers do the work.
    write_corpus(6, 30);
    {
        auto database = raw();
        database.exec("PRAGMA foreign_keys=ON");
        rename(database, m_sessions[5], Words::word(420) + " nuova");
        SQLite::Statement remove(database, "DELETE FROM projects WHERE id = ?1");
        remove.bind(1, m_projects[2]);
        remove.exec();
    }
    m_projects.pop_back();
    expect_layout_complete();
    expect_reference_rows();
}

TEST_F(SearchLayoutTest, DeletingASessionOrProjectTakesItsLayoutRowsAlong)
{
    write_corpus(7, 30);
    auto keys = [&](std::string const& where) {
        return query_count("SELECT COUNT(*) FROM search_session_keys k WHERE " + where);
    };
    auto const& gone = m_sessions[0];
    ASSERT_EQ(keys("session_id = '" + gone + "'"), 1);
    auto number = query_count("SELECT number FROM search_session_keys WHERE session_id = '" + gone + "'");
    delete_session(gone);
    EXPECT_EQ(keys("session_id = '" + gone + "'"), 0);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM search_text WHERE rowid >> 32 = " + std::to_string(number)), 0);

    delete_project(m_projects[1]);
    EXPECT_EQ(keys("session_id NOT IN (SELECT id FROM sessions)"), 0);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM search_text WHERE rowid >> 32 NOT IN "
                          "(SELECT number FROM search_session_keys)"),
        0);

    // A number is not handed out again, also after the newest session went.
    auto newest = query_count("SELECT MAX(number) FROM search_session_keys");
    auto newest_id = query_text("SELECT session_id FROM search_session_keys WHERE number = " + std::to_string(newest));
    delete_session(newest_id);
    auto next = new_session(m_projects[0]);
    save_local_atom(make_atom(next, "dopo"));
    EXPECT_GT(query_count("SELECT number FROM search_session_keys WHERE session_id = '" + next.to_string() + "'"),
        newest);
    m_projects.erase(m_projects.begin() + 1);
    expect_reference_rows();
}

// The two triggers as an earlier build of the layout made them: the session's
// number taken with INSERT … SELECT.
constexpr char const* EARLIER_TRIGGERS = R"sql(
DROP TRIGGER search_atoms_insert; DROP TRIGGER search_sessions_title;
CREATE TRIGGER search_atoms_insert AFTER INSERT ON atoms BEGIN
  UPDATE search_state SET last_number = last_number + 1
    WHERE NOT EXISTS (SELECT 1 FROM search_session_keys WHERE session_id = NEW.session_id);
  INSERT OR IGNORE INTO search_session_keys (session_id, number) SELECT NEW.session_id, last_number FROM search_state;
  UPDATE search_session_keys SET atom_count = atom_count + 1, next_seq = next_seq + 1
    WHERE session_id = NEW.session_id;
  INSERT INTO search_text (rowid, body) SELECT (number << 32) + next_seq, NEW.content FROM search_session_keys
    WHERE session_id = NEW.session_id; END;
CREATE TRIGGER search_sessions_title AFTER UPDATE OF title ON sessions WHEN NEW.title IS NOT NULL
BEGIN
  UPDATE search_state SET last_number = last_number + 1
    WHERE NOT EXISTS (SELECT 1 FROM search_session_keys WHERE session_id = NEW.id);
  INSERT OR IGNORE INTO search_session_keys (session_id, number) SELECT NEW.id, last_number FROM search_state;
  UPDATE search_session_keys SET next_seq = next_seq + 1 WHERE session_id = NEW.id;
  INSERT INTO search_text (rowid, body) SELECT (number << 32) + next_seq, NEW.title FROM search_session_keys
    WHERE session_id = NEW.id; END;
)sql";

TEST_F(SearchLayoutTest, EarlierTriggersAreMadeAnewAndTheLayoutKept)
{
    write_corpus(10, 40);
    raw().exec(EARLIER_TRIGGERS);
    // Written by the earlier build, and then by this one once it opened the
    // database: both reach the layout.
    write_corpus(11, 20);
    auto taken_over = query_count("SELECT COUNT(*) FROM search_text");
    EXPECT_FALSE(search_layout_pending());
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM search_text"), taken_over);
    EXPECT_EQ(query_count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                          "instr(sql, 'VALUES (NEW.') > 0 AND instr(sql, 'last_number FROM search_state));') > 0"),
        2);
    write_corpus(12, 20);
    expect_layout_complete();
    expect_reference_rows();
}

TEST_F(SearchLayoutTest, LayoutMissingAPieceIsMadeAnewAndAnsweredMeanwhile)
{
    write_corpus(8, 60);
    raw().exec("DROP TRIGGER search_atoms_insert");
    // Written while the trigger is missing: the layout cannot know of it.
    write_corpus(9, 15);

    EXPECT_TRUE(search_layout_pending());
    expect_reference_rows();
    EXPECT_TRUE(upgrade_search_layout({}));
    expect_layout_complete();
    expect_reference_rows();
}

}
}
