// Benchmarks of the store, each judged against a floor measured in the same
// run on the same file, floor and figure taken in turns:
//   search: search_sessions over 10,000 sessions and 1,000,000 atoms of
//           Zipf-distributed words, per query class (pasted texts of 300,000
//           words and of about 50 MB among them), against the bare full-text
//           match of its text on an open connection (at most 1.5x + 1 ms);
//           a class that matches every session against list_sessions (at
//           most 1.5x); two words' p95 at most a tenth of list_sessions;
//   list:   list_sessions of the 10,000 sessions against a bare SELECT of
//           the same rows (at most 1.3x);
//   load:   load_session of sessions of 10,000, 100,000 and 1,000,000 atoms
//           against a bare SELECT of the same rows (at most 1.5x), and
//           whether its plan sorts;
//   layout: the one-time step on the search corpus, and what the layout
//           costs on disk per 1,000,000 atoms;
//   write:  20,000 atoms (100,000 with --full) through SessionStore against
//           one bare INSERT transaction per 10 rows (at most 1.2x).
// --full (or ORVALT_BENCH_FULL=1) asks for the long form.
// Every line: "<name>: floor <x>, figure <y>, ratio <r>x, target <= <t>x:
// PASS|FAIL", and at the end the number of lines that failed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/runtime/allocator.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/search_layout.hpp"
#include "storage/search_layout.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/core/time_text.hpp"
#include "text_feeders_off.hpp"

namespace {

using namespace orvalt;

constexpr int SESSIONS = 10'000;
constexpr int ATOMS_PER_SESSION = 100;
constexpr int VOCABULARY = 20'000;

bool full_form()
{
    auto const* full = std::getenv("ORVALT_BENCH_FULL");
    return full && std::string(full) == "1";
}

// Pronounceable, unique words: the index written in base 20 syllables.
std::string word_of(int index)
{
    static char const* const syllables[] = { "ka", "to", "mi", "re", "su", "lo", "ne", "pa", "vi", "do", "ga", "zu",
        "be", "ri", "fo", "ta", "le", "mo", "si", "nu" };
    std::string word;
    int n = index + 20;
    while (n > 0) {
        word += syllables[n % 20];
        n /= 20;
    }
    return word;
}

class Text {
public:
    explicit Text(unsigned seed)
        : m_random(seed)
    {
        double total = 0;
        for (int rank = 1; rank <= VOCABULARY; ++rank) {
            total += 1.0 / std::pow(rank, 1.07);
            m_cumulative.push_back(total);
        }
        for (int i = 0; i < VOCABULARY; ++i)
            m_words.push_back(word_of(i));
    }

    int next_word()
    {
        std::uniform_real_distribution<double> uniform(0, m_cumulative.back());
        return static_cast<int>(
            std::lower_bound(m_cumulative.begin(), m_cumulative.end(), uniform(m_random)) - m_cumulative.begin());
    }

    // An atom's content of 4 to 30 words; `seen` gets each word's index.
    std::string content(std::vector<int>* seen = nullptr)
    {
        std::uniform_int_distribution<int> length(4, 30);
        std::string text;
        for (int i = length(m_random); i > 0; --i) {
            auto w = next_word();
            if (seen)
                seen->push_back(w);
            if (!text.empty())
                text += ' ';
            text += m_words[w];
        }
        return text;
    }

    std::string const& word(int index) const { return m_words[index]; }

private:
    std::mt19937 m_random;
    std::vector<double> m_cumulative;
    std::vector<std::string> m_words;
};

// A home folder of its own for each data set; HOME is switched to it.
struct BenchHome {
    explicit BenchHome(std::string const& name)
        : path(std::filesystem::temp_directory_path() / ("orvalt-bench-" + name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        use();
    }
    ~BenchHome() { std::filesystem::remove_all(path); }
    BenchHome(BenchHome const&) = delete;
    BenchHome& operator=(BenchHome const&) = delete;
    void use() const { ::setenv("HOME", path.c_str(), 1); }
    std::filesystem::path path;
};

std::string atom_insert_sql()
{
    return "INSERT INTO atoms (id, session_id, atom_type, file_path, file_type, action, content, collapsed, "
           "source, received_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";
}

void bind_row(SQLite::Statement& insert, std::string const& id, std::string const& session, std::string const& content,
    std::string const& time)
{
    insert.bind(1, id);
    insert.bind(2, session);
    insert.bind(3, "AgentNote");
    insert.bind(4);
    insert.bind(5);
    insert.bind(6);
    insert.bind(7, content);
    insert.bind(8, 1);
    insert.bind(9, "Stdout");
    insert.bind(10, time);
}

struct QueryClass {
    std::string name;
    std::string query;
    int repetitions = 0;
    std::size_t sessions = 0;
};

struct SearchCorpus {
    BenchHome home { "search" };
    std::string project;
    std::vector<QueryClass> classes;
    std::size_t listed = 0;
};

int closest_by_frequency(std::vector<int> const& frequency, int target)
{
    int best = 0;
    for (int w = 0; w < VOCABULARY; ++w) {
        if (std::abs(frequency[w] - target) < std::abs(frequency[best] - target))
            best = w;
    }
    return best;
}

// A pasted text rather than a typed query: `words` words of the corpus.
std::string long_query(Text& text, int words)
{
    std::string query;
    for (int i = 0; i < words; ++i)
        query += text.word(text.next_word()) + ' ';
    return query;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bench_layout(SearchCorpus& c);

// The corpus is made as an older build's database that the one-time step
// then brings up to the layout: the atoms are stored without the layout and
// with no trigger feeding sessions_fts, which then takes every row in one
// statement, in the order and under the rowids the trigger gives them. The
// step then builds the layout row by row, as it does for a user.
void build(SearchCorpus& c)
{
    auto started = std::chrono::steady_clock::now();
    c.project = storage::create_project({ .title = "Bench" }).id;
    Text text(7);
    std::vector<int> frequency(VOCABULARY, 0), last_session(VOCABULARY, -1);
    {
        SQLite::Database database(db_path().string(), SQLite::OPEN_READWRITE);
        database.exec("PRAGMA synchronous=OFF");
        database.exec("PRAGMA cache_size=-262144");
        database.exec(storage::SEARCH_LAYOUT_DROP);
        TextFeedersOff feeders(database);
        SQLite::Statement session(database,
            "INSERT INTO sessions (id, project_id, started_at, command, saved) VALUES (?1, ?2, ?3, 'bench', 0)");
        SQLite::Statement atom(database, atom_insert_sql());
        auto base = now();
        for (int s = 0; s < SESSIONS; ++s) {
            if (s % 1000 == 0)
                database.exec("BEGIN");
            auto id = Uuid::v4().to_string();
            session.bind(1, id);
            session.bind(2, c.project);
            session.bind(3, time_text::to_db(base + std::chrono::seconds(s)));
            session.exec();
            session.reset();
            for (int a = 0; a < ATOMS_PER_SESSION; ++a) {
                std::vector<int> seen;
                auto content = text.content(&seen);
                for (auto w : seen) {
                    if (last_session[w] != s) {
                        last_session[w] = s;
                        ++frequency[w];
                    }
                }
                bind_row(atom, Uuid::v4().to_string(), id, content,
                    time_text::to_db(base + std::chrono::seconds(s) + std::chrono::milliseconds(a)));
                atom.exec();
                atom.reset();
            }
            if (s % 1000 == 999)
                database.exec("COMMIT");
        }
        std::cerr << "search corpus: atoms stored in " << static_cast<int>(seconds_since(started)) << " s\n";
        // In the seeding's own transactions, so that sessions_fts commits
        // (and leaves its segments) where the trigger would have.
        auto fed = std::chrono::steady_clock::now();
        SQLite::Statement feed(database,
            "INSERT INTO sessions_fts (session_id, body) SELECT session_id, content FROM atoms "
            "WHERE rowid > ?1 AND rowid <= ?2 ORDER BY rowid");
        constexpr std::int64_t rows_per_commit = 1000 * ATOMS_PER_SESSION;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(SESSIONS) * ATOMS_PER_SESSION;
             done += rows_per_commit) {
            database.exec("BEGIN");
            feed.bind(1, done);
            feed.bind(2, done + rows_per_commit);
            feed.exec();
            feed.reset();
            database.exec("COMMIT");
        }
        std::cerr << "search corpus: sessions_fts fed in " << static_cast<int>(seconds_since(fed)) << " s\n";
    }
    auto rare = closest_by_frequency(frequency, 20);
    auto mid = closest_by_frequency(frequency, 300);
    // Two words match only inside one atom, so a common word is paired with
    // a rarer one, as a user narrows a search.
    auto narrowing = closest_by_frequency(frequency, 100);
    c.classes = {
        { "rare_word", text.word(rare), 60 },
        { "mid_word", text.word(mid), 40 },
        { "two_words", text.word(2) + " " + text.word(narrowing), 60 },
        { "short_prefix", text.word(0).substr(0, 2), 10 },
        { "common_word", text.word(0), 10 },
        { "words_300k", long_query(text, 300'000), 10 },
        { "query_50mb", long_query(text, 8'750'000), 5 },
    };
    bench_layout(c);
    for (auto& q : c.classes)
        q.sessions = storage::search_sessions(c.project, q.query).size();
    c.listed = storage::list_sessions(c.project).size();
    std::cerr << "search corpus built in " << static_cast<int>(seconds_since(started)) << " s\n";
}

// Milliseconds of each call.
struct Times {
    std::vector<double> ms;

    double percentile(double p) const
    {
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
        return sorted[std::min(index, sorted.size() - 1)];
    }
    double p50() const { return percentile(0.50); }
    double p95() const { return percentile(0.95); }
};

// Floor and figure in turns, so that a change in the machine's load falls on
// both alike. One call each is left out first, as a warm-up.
std::pair<Times, Times> in_turns(int repetitions, std::function<void()> const& floor, std::function<void()> const& figure)
{
    floor();
    figure();
    Times floors, figures;
    for (int i = 0; i < repetitions; ++i) {
        auto start = std::chrono::steady_clock::now();
        floor();
        floors.ms.push_back(seconds_since(start) * 1000);
        start = std::chrono::steady_clock::now();
        figure();
        figures.ms.push_back(seconds_since(start) * 1000);
    }
    return { floors, figures };
}

int failures = 0;

// One verdict line: the figure must be at most `ratio` times the floor plus
// `plus_ms`.
void judge(std::string const& name, double floor, double figure, double ratio, double plus_ms = 0,
    char const* unit = "ms")
{
    bool pass = figure <= ratio * floor + plus_ms;
    failures += pass ? 0 : 1;
    std::printf("%s: floor %.3f %s, figure %.3f %s, ratio %.2fx, target <= %.2fx", name.c_str(), floor, unit, figure,
        unit, floor > 0 ? figure / floor : 0.0, ratio);
    if (plus_ms > 0)
        std::printf(" + %.0f %s", plus_ms, unit);
    std::printf(": %s\n", pass ? "PASS" : "FAIL");
    std::fflush(stdout);
}

// An open connection as the floors use it: the store's settings, nothing of
// the store's code.
std::unique_ptr<SQLite::Database> bare_connection()
{
    auto database = std::make_unique<SQLite::Database>(db_path().string(), SQLite::OPEN_READWRITE);
    database->exec("PRAGMA foreign_keys=ON");
    return database;
}

// Every column of every row read, as the store reads them.
std::size_t read_rows(SQLite::Statement& query)
{
    std::size_t bytes = 0;
    while (query.executeStep()) {
        for (int column = 0; column < query.getColumnCount(); ++column)
            bytes += static_cast<std::size_t>(query.getColumn(column).getBytes());
    }
    return bytes;
}

constexpr char const* LIST_FLOOR
    = "SELECT s.id, s.project_id, s.started_at, s.command, s.title, s.working_dir, k.atom_count, s.input_tokens, "
      "s.output_tokens, s.cache_read_tokens, s.cache_write_tokens, s.total_cost_usd, s.attachments "
      "FROM sessions s JOIN search_session_keys k ON k.session_id = s.id WHERE s.project_id = ?1 "
      "AND k.atom_count > 0 ORDER BY s.started_at DESC";

void bench_search(SearchCorpus& c)
{
    auto database = bare_connection();
    auto list = [&] {
        SQLite::Statement query(*database, LIST_FLOOR);
        query.bind(1, c.project);
        read_rows(query);
    };
    auto [list_floor, list_figure] = in_turns(30, list, [&] { storage::list_sessions(c.project); });
    judge("list_sessions (10000 sessions) vs bare select", list_floor.p50(), list_figure.p50(), 1.3);
    auto list_ms = list_figure.p50();

    for (auto const& q : c.classes) {
        auto match = storage::fts_query(q.query);
        auto bare_match = [&] {
            SQLite::Statement query(*database, "SELECT rowid FROM search_text WHERE search_text MATCH ?1");
            query.bind(1, match);
            std::int64_t rows = 0;
            while (query.executeStep())
                ++rows;
            benchmark::DoNotOptimize(rows);
        };
        auto search = [&] { benchmark::DoNotOptimize(storage::search_sessions(c.project, q.query)); };
        auto label = "search " + q.name + " (" + std::to_string(q.sessions) + " sessions)";
        if (q.sessions == c.listed) {
            auto [floor, figure] = in_turns(
                q.repetitions, [&] { storage::list_sessions(c.project); }, search);
            judge(label + " p50 vs list_sessions", floor.p50(), figure.p50(), 1.5);
            continue;
        }
        auto [floor, figure] = in_turns(q.repetitions, bare_match, search);
        judge(label + " p50 vs bare match", floor.p50(), figure.p50(), 1.5, 1);
        if (q.name == "two_words")
            judge(label + " p95 vs list_sessions", list_ms, figure.p95(), 0.1);
    }
}

// The bytes that the pages of the named objects hold, each b-tree walked on
// its own rather than every page of the file for each filter.
double object_bytes(SQLite::Database& database, std::string const& names)
{
    std::vector<std::string> objects;
    SQLite::Statement listed(database, "SELECT name FROM sqlite_master WHERE rootpage > 0 AND (" + names + ")");
    while (listed.executeStep())
        objects.push_back(listed.getColumn(0).getString());
    SQLite::Statement size(database, "SELECT COALESCE(SUM(pgsize), 0) FROM dbstat WHERE name = ?1 AND aggregate = TRUE");
    double bytes = 0;
    for (auto const& name : objects) {
        size.reset();
        size.bind(1, name);
        size.executeStep();
        bytes += static_cast<double>(size.getColumn(0).getInt64());
    }
    return bytes;
}

// The one-time step as an older build's database meets it, judged by the
// search during it as well (on the statement over sessions_fts), and what
// the layout then costs on disk.
void bench_layout(SearchCorpus& c)
{
    auto const& two = c.classes[2];
    auto start = std::chrono::steady_clock::now();
    auto old_rows = storage::search_sessions(c.project, two.query).size();
    auto old_ms = seconds_since(start) * 1000;
    start = std::chrono::steady_clock::now();
    std::uint64_t batches = 0;
    storage::upgrade_search_layout([&](storage::LayoutProgress) { ++batches; });
    auto step = seconds_since(start);
    auto new_rows = storage::search_sessions(c.project, two.query).size();
    std::printf("one-time step: %.1f s for %d atoms in %llu batches; two_words before it %.1f ms, %zu sessions, "
                "after it %zu sessions\n",
        step, SESSIONS * ATOMS_PER_SESSION, static_cast<unsigned long long>(batches), old_ms, old_rows, new_rows);
    if (old_rows != new_rows)
        ++failures;
    constexpr char const* LAYOUT_OBJECTS
        = "name LIKE 'search\\_%' ESCAPE '\\' OR name = 'idx_atoms_session_time' OR name LIKE "
          "'sqlite_autoindex_search\\_%' ESCAPE '\\'";
    constexpr char const* PART_OBJECTS = "name LIKE 'sessions_fts%' OR name IN ('atoms', 'idx_atoms_session', "
                                         "'sqlite_autoindex_atoms_1', 'sessions', 'projects')";
    auto database = bare_connection();
    try {
        auto layout = object_bytes(*database, LAYOUT_OBJECTS);
        auto part = object_bytes(*database, PART_OBJECTS);
        auto atoms = static_cast<double>(SESSIONS) * ATOMS_PER_SESSION;
        std::printf("layout on disk: %.0f MB per 1M atoms beside the tables it stands by (%.0f MB per 1M atoms)\n",
            layout / atoms, part / atoms);
    } catch (SQLite::Exception const& e) {
        std::printf("layout on disk: not measured (%s)\n", e.what());
    }
    std::fflush(stdout);
}

struct LoadCorpus {
    BenchHome home { "load" };
    std::vector<std::pair<int, std::string>> sessions; // atoms, id
};

void build(LoadCorpus& c)
{
    auto project = storage::create_project({ .title = "Load" }).id;
    Text text(11);
    SQLite::Database database(db_path().string(), SQLite::OPEN_READWRITE);
    database.exec("PRAGMA synchronous=OFF");
    database.exec("PRAGMA cache_size=-262144");
    database.exec("PRAGMA foreign_keys=ON");
    SQLite::Statement session(
        database, "INSERT INTO sessions (id, project_id, started_at, saved) VALUES (?1, ?2, '2026-01-01', 0)");
    SQLite::Statement atom(database, atom_insert_sql());
    auto base = now();
    // The load reads the atoms table only: nothing here searches or deletes.
    TextFeedersOff feeders(database);
    for (int atoms : { 10'000, 100'000, 1'000'000 }) {
        auto id = Uuid::v4().to_string();
        session.bind(1, id);
        session.bind(2, project);
        session.exec();
        session.reset();
        database.exec("BEGIN");
        // Stored in an order other than their times: atoms of a resumed run,
        // of a fast agent, come with equal or out-of-order times.
        for (int i = 0; i < atoms; ++i) {
            auto offset = (static_cast<long long>(i) * 7919) % atoms;
            bind_row(atom, Uuid::v4().to_string(), id, text.content(),
                time_text::to_db(base + std::chrono::milliseconds(offset)));
            atom.exec();
            atom.reset();
        }
        database.exec("COMMIT");
        c.sessions.emplace_back(atoms, id);
    }
}

constexpr char const* LOAD_FLOOR = "SELECT id, session_id, atom_type, file_path, file_type, action, content, "
                                   "collapsed, source, received_at FROM atoms WHERE session_id = ?1 "
                                   "ORDER BY received_at ASC";

void bench_load()
{
    LoadCorpus c;
    auto started = std::chrono::steady_clock::now();
    build(c);
    std::cerr << "load corpus built in " << static_cast<int>(seconds_since(started)) << " s\n";
    auto database = bare_connection();
    {
        SQLite::Statement plan(*database, std::string("EXPLAIN QUERY PLAN ") + LOAD_FLOOR);
        plan.bind(1, c.sessions[0].second);
        std::string steps;
        while (plan.executeStep())
            steps += plan.getColumn(3).getString() + "; ";
        bool sorts = steps.find("TEMP B-TREE") != std::string::npos;
        std::printf("load_session plan: %s%s\n", steps.c_str(), sorts ? "sorts: FAIL" : "no sort: PASS");
        failures += sorts ? 1 : 0;
    }
    for (auto const& [atoms, id] : c.sessions) {
        auto floor = [&] {
            SQLite::Statement query(*database, LOAD_FLOOR);
            query.bind(1, id);
            benchmark::DoNotOptimize(read_rows(query));
        };
        auto figure = [&] { benchmark::DoNotOptimize(storage::load_session(id)); };
        auto repetitions = atoms >= 1'000'000 ? 5 : atoms >= 100'000 ? 10
                                                                     : 30;
        auto [floors, figures] = in_turns(repetitions, floor, figure);
        judge("load_session (" + std::to_string(atoms) + " atoms) vs bare select", floors.p50(), figures.p50(), 1.5);
    }
}

void bench_write()
{
    // The ratio holds at a fifth of the long form's atoms: both sides pay
    // for the same rows, triggers and full-text segments.
    int const WRITE_ATOMS = full_form() ? 100'000 : 20'000;
    BenchHome home { "write" };
    Text text(13);
    std::vector<std::string> contents;
    for (int i = 0; i < WRITE_ATOMS; ++i)
        contents.push_back(text.content());
    // Every pass writes into a new database, so that neither side pays for
    // the rows (and full-text segments) that the passes before it left.
    auto fresh = [&] {
        std::filesystem::remove_all(home.path / ".orvalt");
        return storage::create_project({ .title = "Write" }).id;
    };
    Times floors, figures;
    for (int pass = 0; pass < 3; ++pass) {
        {
            auto project = fresh();
            auto id = Uuid::v4();
            std::vector<Atom> atoms(WRITE_ATOMS);
            auto base = now();
            for (int i = 0; i < WRITE_ATOMS; ++i) {
                atoms[i].id = Uuid::v4();
                atoms[i].content = contents[i];
                atoms[i].collapsed = true;
                atoms[i].received_at = base + std::chrono::milliseconds(i);
                atoms[i].session_id = id;
            }
            auto start = std::chrono::steady_clock::now();
            auto store = storage::SessionStore::create({ .session_id = id, .project_id = project });
            for (auto& atom : atoms)
                store.add_atom(std::move(atom));
            store.flush();
            figures.ms.push_back(seconds_since(start) * 1000);
        }
        {
            auto project = fresh();
            // The same connection settings as the store's, the synchronous
            // setting included (SQLite's default).
            auto database = bare_connection();
            auto id = Uuid::v4().to_string();
            std::vector<std::string> ids, times;
            auto base = now();
            for (int i = 0; i < WRITE_ATOMS; ++i) {
                ids.push_back(Uuid::v4().to_string());
                times.push_back(time_text::to_db(base + std::chrono::milliseconds(i)));
            }
            auto start = std::chrono::steady_clock::now();
            SQLite::Statement session(
                *database, "INSERT INTO sessions (id, project_id, started_at, saved) VALUES (?1, ?2, ?3, 0)");
            session.bind(1, id);
            session.bind(2, project);
            session.bind(3, times[0]);
            session.exec();
            SQLite::Statement insert(*database, atom_insert_sql());
            for (int i = 0; i < WRITE_ATOMS; ++i) {
                if (i % 10 == 0)
                    database->exec("BEGIN DEFERRED");
                bind_row(insert, ids[i], id, contents[i], times[i]);
                insert.exec();
                insert.reset();
                if (i % 10 == 9)
                    database->exec("COMMIT");
            }
            floors.ms.push_back(seconds_since(start) * 1000);
        }
    }
    judge("write " + std::to_string(WRITE_ATOMS) + " atoms through SessionStore vs bare inserts", floors.p50(), figures.p50(), 1.2);
}

}

int main(int argc, char** argv)
{
    // The allocator as the program sets it: a list of thousands of sessions
    // costs what it costs the program.
    runtime::configure_allocator();
    if (argc > 1 && std::string(argv[1]) == "--full")
        ::setenv("ORVALT_BENCH_FULL", "1", 1);
    {
        SearchCorpus corpus;
        build(corpus);
        bench_search(corpus);
    }
    bench_load();
    bench_write();
    std::printf("storage: %d line(s) failed\n", failures);
    return 0;
}
