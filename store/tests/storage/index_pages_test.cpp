// The sessions of a term read from search_text's pages are the sessions the
// engine itself matches, on indexes of every shape a database comes to
// have: one segment or dozens, row lists over many leaves, position lists
// longer than a leaf, rows deleted and written again in later segments.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "storage/index_pages.hpp"

namespace orvalt::storage::testing {
namespace {

constexpr char const* SEARCH_TEXT = "CREATE VIRTUAL TABLE search_text USING fts5(body, tokenize='unicode61', "
                                    "prefix='2,3,4', columnsize=0)";

std::int64_t rowid(std::int64_t session, std::int64_t seq) { return (session << 32) + seq; }

class IndexPagesTest : public ::testing::Test {
protected:
    IndexPagesTest()
        : m_database(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        , m_random(7)
    {
    }

    void SetUp() override { m_database.exec(SEARCH_TEXT); }

    // A text of `words` words of the vocabulary below; a few words are in
    // most rows, most in few.
    std::string text(int words)
    {
        static char const* const vocabulary[] = { "kato", "ka", "katomi", "mire", "zuka", "suna", "Kàt", "dolo",
            "ne", "pavi", "katoz", "zu", "mi" };
        std::geometric_distribution<int> pick(0.3);
        std::string made;
        for (int i = 0; i < words; ++i) {
            if (!made.empty())
                made += ' ';
            made += vocabulary[static_cast<std::size_t>(pick(m_random)) % std::size(vocabulary)];
        }
        return made;
    }

    int number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    void insert(std::int64_t id, std::string const& body)
    {
        SQLite::Statement insert(m_database, "INSERT INTO search_text (rowid, body) VALUES (?1, ?2)");
        insert.bind(1, id);
        insert.bind(2, body);
        insert.exec();
    }

    // Sessions written one transaction each, as a run commits its atoms:
    // every commit a segment, merged as the engine merges them. Every ninth
    // session has a row far longer than a leaf.
    void write_sessions(std::int64_t from, std::int64_t to)
    {
        for (auto session = from; session < to; ++session) {
            m_database.exec("BEGIN");
            auto rows = number(1, 30);
            for (int seq = 1; seq <= rows; ++seq)
                insert(rowid(session, seq), text(number(1, 12)));
            if (session % 9 == 4)
                insert(rowid(session, rows + 1), text(12000));
            m_database.exec("COMMIT");
        }
    }

    void delete_session(std::int64_t session)
    {
        SQLite::Statement remove(m_database, "DELETE FROM search_text WHERE rowid BETWEEN ?1 AND ?2");
        remove.bind(1, rowid(session, 0));
        remove.bind(2, rowid(session, 0xffffffff));
        remove.exec();
    }

    // The engine's own answer for the word as a prefix.
    std::vector<std::int64_t> engine_sessions(std::string const& word)
    {
        SQLite::Statement query(m_database,
            "SELECT DISTINCT rowid >> 32 FROM search_text WHERE search_text MATCH ?1 ORDER BY 1");
        query.bind(1, "\"" + word + "\"*");
        std::vector<std::int64_t> sessions;
        while (query.executeStep())
            sessions.push_back(query.getColumn(0).getInt64());
        return sessions;
    }

    // For each word, the pages are read (the reader knows the form) and give
    // the engine's sessions.
    void expect_engine_sessions(std::string const& shape)
    {
        for (std::string word : { "ka", "kat", "kato", "zu", "mi", "ne", "su", "zuka" }) {
            std::vector<std::int64_t> read;
            auto outcome = read_term_sessions(m_database.getHandle(), prefix_key(word), read, [] { return false; });
            ASSERT_EQ(outcome, PagesRead::read) << shape << ", " << word;
            auto expected = engine_sessions(word);
            EXPECT_EQ(read, expected) << shape << ", " << word;
            EXPECT_FALSE(expected.empty()) << shape << ", " << word;
        }
    }

    long long segments()
    {
        SQLite::Statement query(m_database, "SELECT COUNT(DISTINCT segid) FROM search_text_idx");
        query.executeStep();
        return query.getColumn(0).getInt64();
    }

    SQLite::Database m_database;
    std::mt19937 m_random;
};

TEST_F(IndexPagesTest, AnswersTheEngineOnEveryShapeOfIndex)
{
    write_sessions(1, 160);
    EXPECT_GT(segments(), 3);
    expect_engine_sessions("merged segments");

    // Sessions deleted, some written again under the same row ids, and rows
    // written anew without the words they had: the newest segment's entry
    // counts, a deletion included.
    for (std::int64_t session = 3; session < 160; session += 7)
        delete_session(session);
    write_sessions(10, 11);
    write_sessions(17, 18);
    for (std::int64_t session = 20; session < 160; session += 5) {
        SQLite::Statement remove(m_database, "DELETE FROM search_text WHERE rowid >= ?1 AND rowid <= ?2");
        remove.bind(1, rowid(session, 0));
        remove.bind(2, rowid(session, 0xffffffff));
        remove.exec();
        insert(rowid(session, 1), "dolo pavi");
        if (session % 10 == 0)
            insert(rowid(session, 2), "kato zuka");
    }
    expect_engine_sessions("deleted and written again");

    // Segments left unmerged: many in one level, newest last.
    m_database.exec("INSERT INTO search_text (search_text, rank) VALUES ('automerge', 0)");
    m_database.exec("INSERT INTO search_text (search_text, rank) VALUES ('crisismerge', 64)");
    write_sessions(160, 200);
    for (std::int64_t session = 161; session < 200; session += 6)
        delete_session(session);
    EXPECT_GT(segments(), 20);
    expect_engine_sessions("unmerged level");

    m_database.exec("INSERT INTO search_text (search_text) VALUES ('optimize')");
    EXPECT_EQ(segments(), 1);
    expect_engine_sessions("one segment");
}

TEST_F(IndexPagesTest, ATermNowhereReadsAsNoSessions)
{
    write_sessions(1, 20);
    std::vector<std::int64_t> read;
    for (std::string word : { "aa", "zzzz", "kb" }) {
        EXPECT_EQ(read_term_sessions(m_database.getHandle(), prefix_key(word), read, [] { return false; }),
            PagesRead::read);
        EXPECT_TRUE(read.empty()) << word;
    }
}

TEST_F(IndexPagesTest, StopsWhenAskedAndRefusesWhatItDoesNotKnow)
{
    write_sessions(1, 120);
    std::vector<std::int64_t> read;
    EXPECT_EQ(read_term_sessions(m_database.getHandle(), prefix_key("ka"), read, [] { return true; }),
        PagesRead::stopped);

    // No prefix index of one or five characters: the engine merges such
    // words itself.
    read.clear();
    EXPECT_EQ(read_term_sessions(m_database.getHandle(), prefix_key("k"), read, [] { return false; }),
        PagesRead::unknown_form);
    EXPECT_EQ(read_term_sessions(m_database.getHandle(), prefix_key("katom"), read, [] { return false; }),
        PagesRead::unknown_form);

    // A table made otherwise than this build makes it.
    m_database.exec("DROP TABLE search_text");
    m_database.exec(
        "CREATE VIRTUAL TABLE search_text USING fts5(body, tokenize='unicode61', prefix='3,2', columnsize=0)");
    write_sessions(1, 5);
    EXPECT_EQ(read_term_sessions(m_database.getHandle(), prefix_key("ka"), read, [] { return false; }),
        PagesRead::unknown_form);
    EXPECT_TRUE(read.empty());
}

TEST(PrefixKeyTest, NamesThePrefixIndexByCharacters)
{
    struct Case {
        std::string token;
        std::string key;
    };
    for (auto const& c : std::vector<Case> { { "ka", "1ka" }, { "kat", "2kat" }, { "kato", "3kato" },
             { "äb", "1äb" }, { "k", "" }, { "katom", "" }, { "", "" } })
        EXPECT_EQ(prefix_key(c.token), c.key) << c.token;
}

}
}
