// Benchmarks of the store against bare SQLite on the same file:
//   search: search_sessions over 10,000 sessions and 1,000,000 atoms of
//           Zipf-distributed words, per query class (pasted texts of 300,000
//           words and of about 50 MB among them), against the identical
//           statement on a connection that is already open;
//   load:   load_session of a 10,000-atom session against a bare SELECT;
//   write:  100,000 atoms through SessionStore against one bare INSERT
//           transaction per 10 rows.
// Each case reports p50 and p95 over its repetitions (one call each).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/core/data_folder.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/storage/session_store.hpp"
#include "orvalt/core/time_text.hpp"

namespace {

using namespace orvalt;

constexpr int SESSIONS = 10'000;
constexpr int ATOMS_PER_SESSION = 100;
constexpr int VOCABULARY = 20'000;
constexpr int LOAD_ATOMS = 10'000;
constexpr int WRITE_ATOMS = 100'000;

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
    int sessions = 0;
};

struct SearchCorpus {
    BenchHome home { "search" };
    std::string project;
    std::vector<QueryClass> classes;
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

void build(SearchCorpus& c)
{
    auto started = std::chrono::steady_clock::now();
    c.project = storage::create_project({ .title = "Bench" }).id;
    Text text(7);
    std::vector<int> frequency(VOCABULARY, 0), last_session(VOCABULARY, -1);
    SQLite::Database database(db_path().string(), SQLite::OPEN_READWRITE);
    database.exec("PRAGMA synchronous=OFF");
    SQLite::Statement session(
        database, "INSERT INTO sessions (id, project_id, started_at, command, saved) VALUES (?1, ?2, ?3, 'bench', 0)");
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
    auto rare = closest_by_frequency(frequency, 20);
    auto mid = closest_by_frequency(frequency, 300);
    // Two words match only inside one atom, so a common word is paired with
    // a rarer one, as a user narrows a search.
    auto narrowing = closest_by_frequency(frequency, 100);
    c.classes = {
        { "rare_word", text.word(rare) },
        { "mid_word", text.word(mid) },
        { "two_words", text.word(2) + " " + text.word(narrowing) },
        { "short_prefix", text.word(0).substr(0, 2) },
        { "common_word", text.word(0) },
        { "words_300k", long_query(text, 300'000) },
        { "query_50mb", long_query(text, 8'750'000) },
    };
    for (auto& q : c.classes)
        q.sessions = static_cast<int>(storage::search_sessions(c.project, q.query).size());
    std::cerr << "search corpus built in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
}

SearchCorpus& search_corpus()
{
    static SearchCorpus corpus;
    static bool const built = (build(corpus), true);
    (void)built;
    corpus.home.use();
    return corpus;
}

constexpr char const* SEARCH_SQL
    = "SELECT s.id, s.project_id, s.started_at, s.command, s.title, s.working_dir, COUNT(a.id) AS atom_count, "
      "s.input_tokens, s.output_tokens, s.cache_read_tokens, s.cache_write_tokens, s.total_cost_usd, s.attachments "
      "FROM sessions s LEFT JOIN atoms a ON a.session_id = s.id JOIN (SELECT DISTINCT session_id FROM sessions_fts "
      "WHERE sessions_fts MATCH ?1) f ON f.session_id = s.id WHERE s.project_id = ?2 GROUP BY s.id "
      "ORDER BY s.started_at DESC";

void search_store(benchmark::State& state)
{
    auto& corpus = search_corpus();
    auto const& q = corpus.classes[state.range(0)];
    state.SetLabel(q.name + " \"" + q.query.substr(0, 40) + "\"");
    for (auto _ : state)
        benchmark::DoNotOptimize(storage::search_sessions(corpus.project, q.query));
    state.counters["sessions"] = q.sessions;
}

void search_reference(benchmark::State& state)
{
    auto& corpus = search_corpus();
    auto const& q = corpus.classes[state.range(0)];
    state.SetLabel(q.name + " \"" + q.query.substr(0, 40) + "\"");
    static auto database = [] {
        auto d = std::make_unique<SQLite::Database>(db_path().string(), SQLite::OPEN_READWRITE);
        d->exec("PRAGMA foreign_keys=ON");
        return d;
    }();
    auto match = storage::fts_query(q.query);
    for (auto _ : state) {
        SQLite::Statement statement(*database, SEARCH_SQL);
        statement.bind(1, match);
        statement.bind(2, corpus.project);
        int rows = 0;
        while (statement.executeStep())
            rows += statement.getColumn(0).getText()[0] != 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["sessions"] = q.sessions;
}

struct LoadCorpus {
    BenchHome home { "load" };
    std::string session;
};

void build(LoadCorpus& c)
{
    auto project = storage::create_project({ .title = "Load" }).id;
    auto id = Uuid::v4();
    auto store = storage::SessionStore::create({ .session_id = id, .project_id = project });
    Text text(11);
    auto base = now();
    for (int i = 0; i < LOAD_ATOMS; ++i) {
        Atom atom;
        atom.id = Uuid::v4();
        atom.content = text.content();
        atom.received_at = base + std::chrono::milliseconds(i);
        atom.session_id = id;
        store.add_atom(std::move(atom));
    }
    store.flush();
    c.session = id.to_string();
}

LoadCorpus& load_corpus()
{
    static LoadCorpus corpus;
    static bool const built = (build(corpus), true);
    (void)built;
    corpus.home.use();
    return corpus;
}

void load_store(benchmark::State& state)
{
    auto& corpus = load_corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(storage::load_session(corpus.session));
}

void load_reference(benchmark::State& state)
{
    auto& corpus = load_corpus();
    SQLite::Database database(db_path().string(), SQLite::OPEN_READWRITE);
    for (auto _ : state) {
        SQLite::Statement query(database,
            "SELECT id, session_id, atom_type, file_path, file_type, action, content, collapsed, source, "
            "received_at FROM atoms WHERE session_id = ?1 ORDER BY received_at ASC");
        query.bind(1, corpus.session);
        std::size_t bytes = 0;
        while (query.executeStep()) {
            for (int column = 0; column < 10; ++column)
                bytes += query.getColumn(column).getBytes();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

struct WriteData {
    BenchHome home { "write" };
    std::string project;
    std::vector<std::string> contents;

    // Every pass writes into a new database, so that neither side pays for
    // the rows (and full-text segments) that the passes before it left.
    void fresh_database()
    {
        std::filesystem::remove_all(home.path / ".orvalt");
        project = storage::create_project({ .title = "Write" }).id;
    }
};

void build(WriteData& d)
{
    Text text(13);
    for (int i = 0; i < WRITE_ATOMS; ++i)
        d.contents.push_back(text.content());
}

WriteData& write_data()
{
    static WriteData data;
    static bool const built = (build(data), true);
    (void)built;
    data.home.use();
    return data;
}

void write_store(benchmark::State& state)
{
    auto& data = write_data();
    for (auto _ : state) {
        state.PauseTiming();
        data.fresh_database();
        auto id = Uuid::v4();
        std::vector<Atom> atoms(WRITE_ATOMS);
        auto base = now();
        for (int i = 0; i < WRITE_ATOMS; ++i) {
            atoms[i].id = Uuid::v4();
            atoms[i].content = data.contents[i];
            atoms[i].collapsed = true;
            atoms[i].received_at = base + std::chrono::milliseconds(i);
            atoms[i].session_id = id;
        }
        state.ResumeTiming();
        auto store = storage::SessionStore::create({ .session_id = id, .project_id = data.project });
        for (auto& atom : atoms)
            store.add_atom(std::move(atom));
        store.flush();
    }
    state.SetItemsProcessed(state.iterations() * WRITE_ATOMS);
}

void write_reference(benchmark::State& state)
{
    auto& data = write_data();
    for (auto _ : state) {
        state.PauseTiming();
        data.fresh_database();
        // The same connection settings as the store's, the synchronous
        // setting included (SQLite's default).
        SQLite::Database database(db_path().string(), SQLite::OPEN_READWRITE);
        database.exec("PRAGMA foreign_keys=ON");
        auto id = Uuid::v4().to_string();
        std::vector<std::string> ids, times;
        auto base = now();
        for (int i = 0; i < WRITE_ATOMS; ++i) {
            ids.push_back(Uuid::v4().to_string());
            times.push_back(time_text::to_db(base + std::chrono::milliseconds(i)));
        }
        state.ResumeTiming();
        SQLite::Statement session(
            database, "INSERT INTO sessions (id, project_id, started_at, saved) VALUES (?1, ?2, ?3, 0)");
        session.bind(1, id);
        session.bind(2, data.project);
        session.bind(3, times[0]);
        session.exec();
        SQLite::Statement insert(database, atom_insert_sql());
        for (int i = 0; i < WRITE_ATOMS; ++i) {
            if (i % 10 == 0)
                database.exec("BEGIN DEFERRED");
            bind_row(insert, ids[i], id, data.contents[i], times[i]);
            insert.exec();
            insert.reset();
            if (i % 10 == 9)
                database.exec("COMMIT");
        }
    }
    state.SetItemsProcessed(state.iterations() * WRITE_ATOMS);
}

double percentile(std::vector<double> const& values, double p)
{
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

void with_percentiles(benchmark::internal::Benchmark* b, int repetitions)
{
    b->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("p50", [](std::vector<double> const& v) { return percentile(v, 0.50); })
        ->ComputeStatistics("p95", [](std::vector<double> const& v) { return percentile(v, 0.95); })
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The broad classes take seconds per call; fewer repetitions keep the
    // run short.
    int const search_repetitions[] = { 60, 30, 60, 5, 5, 5, 5 };
    for (int i = 0; i < static_cast<int>(std::size(search_repetitions)); ++i) {
        with_percentiles(benchmark::RegisterBenchmark("search_store", search_store)->Arg(i), search_repetitions[i]);
        with_percentiles(
            benchmark::RegisterBenchmark("search_reference", search_reference)->Arg(i), search_repetitions[i]);
    }
    with_percentiles(benchmark::RegisterBenchmark("load_store", load_store), 40);
    with_percentiles(benchmark::RegisterBenchmark("load_reference", load_reference), 40);
    with_percentiles(benchmark::RegisterBenchmark("write_store", write_store), 3);
    with_percentiles(benchmark::RegisterBenchmark("write_reference", write_reference), 3);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
