// Reading sessions: one, a project's list, and the full-text search.

#include "orvalt/storage/session_store.hpp"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "orvalt/core/json_text.hpp"
#include "orvalt/storage/connection.hpp"
#include "orvalt/core/unicode.hpp"
#include "index_pages.hpp"
#include "read_connection.hpp"
#include "search_layout.hpp"
#include "sql.hpp"

namespace orvalt::storage {

// The atom count is a subquery over the session index rather than a join
// grouped by session: grouping copies the whole session row, attachments and
// all, into a sorter once per atom.
static constexpr char const* SESSION_QUERY
    = "SELECT s.id, s.project_id, s.started_at, s.command, s.title, s.working_dir, "
      "(SELECT COUNT(*) FROM atoms a WHERE a.session_id = s.id) AS atom_count, "
      "s.input_tokens, s.output_tokens, s.cache_read_tokens, s.cache_write_tokens, s.total_cost_usd, s.attachments "
      "FROM sessions s";

// The same columns with the count the search layout keeps; the join order is
// given, so that each statement below reads the table it is driven by.
static constexpr char const* KEPT_COLUMNS
    = "SELECT s.id, s.project_id, s.started_at, s.command, s.title, s.working_dir, k.atom_count, "
      "s.input_tokens, s.output_tokens, s.cache_read_tokens, s.cache_write_tokens, s.total_cost_usd, s.attachments, "
      "k.number ";
static constexpr int NUMBER_COLUMN = 13;

static std::optional<double> cost_from_column(SQLite::Statement& row, int index)
{
    auto column = row.getColumn(index);
    switch (column.getType()) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return static_cast<double>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    default:
        // Reading it as a number fails with the kind-mismatch message.
        sql::integer(row, index);
        return std::nullopt;
    }
}

// Anything but a JSON array of strings reads as no attachments: the column
// is only ever a convenience for the interface. The list can be long, so it
// is read where the database keeps it and its names are moved out of the
// parsed value: one copy of it at a time besides the database's own.
static std::vector<std::string> attachments_from_column(SQLite::Statement& row, int index)
{
    auto stored = sql::optional_text_view(row, index);
    if (!stored)
        return {};
    auto parsed = json::read(*stored);
    if (!parsed || !parsed.value->is_array())
        return {};
    std::vector<std::string> names;
    names.reserve(parsed.value->size());
    for (auto& element : *parsed.value) {
        if (!element.is_string())
            return {};
        names.push_back(std::move(element.get_ref<std::string&>()));
    }
    return names;
}

static Session session_from_row(SQLite::Statement& row)
{
    return Session {
        .id = sql::text(row, 0),
        .project_id = sql::text(row, 1),
        .started_at = sql::text(row, 2),
        .command = sql::optional_text(row, 3),
        .title = sql::optional_text(row, 4),
        .working_dir = sql::optional_text(row, 5),
        .atom_count = sql::unsigned_integer(row, 6),
        .input_tokens = sql::unsigned_integer(row, 7),
        .output_tokens = sql::unsigned_integer(row, 8),
        .cache_read_tokens = sql::unsigned_integer(row, 9),
        .cache_write_tokens = sql::unsigned_integer(row, 10),
        .total_cost_usd = cost_from_column(row, 11),
        .attachments = attachments_from_column(row, 12),
    };
}

// How many sessions have been given a number: at least the project's, read
// from one row where counting the project's would read all of them.
static std::size_t numbered_sessions(ReadLease& lease)
{
    auto& count = lease.statement("SELECT last_number FROM search_state LIMIT 1");
    return count.executeStep() ? static_cast<std::size_t>(count.getColumn(0).getInt64()) : 0;
}

// Room for as many sessions as the layout has numbered, up to a bound: a
// list grown by doubling writes every session it holds into fresh memory at
// each step, and a list of thousands lives in pages the system hands out,
// and faults in, anew at every call.
static std::size_t listed_room(std::size_t numbered) { return std::min<std::size_t>(numbered, 1 << 16); }

static std::vector<Session> all_rows(SQLite::Statement& query, std::size_t room = 0)
{
    std::vector<Session> sessions;
    sessions.reserve(room);
    while (query.executeStep())
        sessions.push_back(session_from_row(query));
    return sessions;
}

Session get_session(std::string_view id)
{
    return sql::translated([&] {
        return with_read_connection([&](ReadLease& lease) {
            auto& query = lease.statement(std::string(SESSION_QUERY) + " WHERE s.id = ?1");
            sql::bind_text(query, 1, id);
            if (!query.executeStep())
                throw Error(sql::NO_ROWS);
            return session_from_row(query);
        });
    });
}

// The project's sessions newest first, each with its number, on the search
// layout: read in the order of the project index, without a sort.
static constexpr char const* PROJECT_SESSIONS
    = " FROM sessions s CROSS JOIN search_session_keys k ON k.session_id = s.id WHERE s.project_id = ?1";

static std::vector<Session> list_sessions_on(ReadLease& lease, std::string_view project_id)
{
    if (search_layout_ready(lease)) {
        auto& query = lease.statement(
            std::string(KEPT_COLUMNS) + PROJECT_SESSIONS + " AND k.atom_count > 0 ORDER BY s.started_at DESC");
        sql::bind_text(query, 1, project_id);
        return all_rows(query, listed_room(numbered_sessions(lease)));
    }
    auto& query = lease.statement(
        std::string(SESSION_QUERY)
        + " WHERE s.project_id = ?1 AND EXISTS (SELECT 1 FROM atoms a WHERE a.session_id = s.id)"
          " ORDER BY s.started_at DESC");
    sql::bind_text(query, 1, project_id);
    return all_rows(query);
}

std::vector<Session> list_sessions(std::string_view project_id)
{
    if (!sql::database_file_exists())
        return {};
    return sql::translated(
        [&] { return with_read_connection([&](ReadLease& lease) { return list_sessions_on(lease, project_id); }); });
}

std::string fts_query(std::string_view query)
{
    std::string match;
    std::size_t words = 0;
    auto add_word = [&](std::string_view word) {
        if (word.empty())
            return;
        ++words;
        if (!match.empty())
            match += ' ';
        // Quoting makes every word one phrase, so no text the user types can
        // act as FTS5 syntax; an inner quote is doubled to stay literal.
        match += '"';
        for (char c : word) {
            if (c == '"')
                match += '"';
            match += c;
        }
        match += "\"*";
    };
    // The scan stops at the last word used: a pasted text of millions of
    // words costs no more than its first few. A word longer than the cap is
    // cut at the last character that fits.
    std::size_t word_start = 0;
    auto const no_cut = std::string_view::npos;
    std::size_t word_cut = no_cut;
    for (std::size_t pos = 0; pos < query.size() && words < FTS_QUERY_WORDS;) {
        auto char_start = pos;
        bool white = unicode::is_white_space(unicode::next_char(query, pos));
        if (word_cut == no_cut && pos - word_start > FTS_WORD_BYTES)
            word_cut = char_start;
        if (white) {
            add_word(query.substr(word_start, std::min(word_cut, char_start) - word_start));
            word_start = pos;
            word_cut = no_cut;
        }
    }
    if (words < FTS_QUERY_WORDS)
        add_word(query.substr(word_start, std::min(word_cut, query.size()) - word_start));
    return match;
}

namespace {

// The searches whose statements are running, so that a newer search can stop
// the ones it supersedes. A connection is registered only while its search
// statement runs and is taken out before the connection closes, both under
// the mutex that the interrupt is issued under: an interrupt so never reaches
// a closed connection, nor one that has gone on to other work.
class SearchLine {
public:
    // Takes the newest ticket and interrupts every registered search, all
    // of which are older.
    std::uint64_t begin()
    {
        std::lock_guard lock(m_mutex);
        auto ticket = m_latest.load() + 1;
        m_latest.store(ticket);
        for (auto* handle : m_running)
            sqlite3_interrupt(handle);
        return ticket;
    }

    bool is_latest(std::uint64_t ticket) const { return m_latest.load() == ticket; }

    // False, and nothing registered, when a newer search has begun already.
    bool enter(std::uint64_t ticket, sqlite3* handle)
    {
        std::lock_guard lock(m_mutex);
        if (!is_latest(ticket))
            return false;
        m_running.push_back(handle);
        return true;
    }

    void leave(sqlite3* handle)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_running, handle);
    }

private:
    std::mutex m_mutex;
    // Written under the mutex; read without it by the progress check.
    std::atomic<std::uint64_t> m_latest { 0 };
    std::vector<sqlite3*> m_running;
};

SearchLine& search_line()
{
    static SearchLine line;
    return line;
}

std::function<void()>& progress_hook()
{
    static std::function<void()> hook;
    return hook;
}

// Engine steps between two progress checks: often enough to stop within a
// fraction of a millisecond, rarely enough to cost nothing measurable.
constexpr int PROGRESS_STEPS = 1000;

// SQLite forgets an interrupt that arrives before a statement has started on
// an idle connection, so the running statement also asks, now and then,
// whether it is still the newest search.
int on_progress(void* context)
{
    if (auto const& hook = progress_hook())
        hook();
    return search_line().is_latest(*static_cast<std::uint64_t const*>(context)) ? 0 : 1;
}

// Holds a search's connection in the line while its statement runs; made
// after the connection and gone before it closes.
class Registration {
public:
    Registration(std::uint64_t ticket, SQLite::Database& database)
        : m_ticket(ticket)
        , m_handle(database.getHandle())
    {
        if (!search_line().enter(m_ticket, m_handle))
            throw Error(SEARCH_SUPERSEDED);
        sqlite3_progress_handler(m_handle, PROGRESS_STEPS, on_progress, &m_ticket);
    }
    ~Registration()
    {
        search_line().leave(m_handle);
        sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    }
    Registration(Registration const&) = delete;
    Registration& operator=(Registration const&) = delete;

private:
    std::uint64_t m_ticket;
    sqlite3* m_handle;
};

// A newer search may have interrupted this one's connection, and an
// interrupt lasts until no statement of the connection is running: the
// full-text table may keep one of its own open between calls, and the next
// call on the kept connection would then fail on the old interrupt. Such a
// connection is closed instead of kept. Made before the registration, so it
// looks once the search has left the line.
class DropIfSuperseded {
public:
    DropIfSuperseded(ReadLease& lease, std::uint64_t ticket)
        : m_lease(lease)
        , m_ticket(ticket)
    {
    }
    ~DropIfSuperseded()
    {
        if (!search_line().is_latest(m_ticket))
            m_lease.failed();
    }
    DropIfSuperseded(DropIfSuperseded const&) = delete;
    DropIfSuperseded& operator=(DropIfSuperseded const&) = delete;

private:
    ReadLease& m_lease;
    std::uint64_t m_ticket;
};

}

void set_search_progress_hook(std::function<void()> hook) { progress_hook() = std::move(hook); }

// A query of one short word matches the rows of that one phrase, which are
// read by a function registered below on every read connection: from the
// index's pages where it can, by a walk over the phrase's rows otherwise;
// the engine's statement would spend many times as long per row on a word
// that is in most sessions. It runs on the calling thread, inside the
// statement's step, and writes to what the search set out for it there.
struct SessionWalk {
    std::vector<std::int64_t>* numbers = nullptr;
    std::uint64_t const* ticket = nullptr;
    // Cleared when the walk's answer is no longer wanted.
    std::atomic<bool> const* wanted = nullptr;
    std::uint64_t rows = 0;
};

static thread_local SessionWalk* current_walk = nullptr;

// True once the walk's answer is no longer wanted. The walk is a single step
// of the statement, so it asks whether it is still the newest search
// itself, as the progress check does.
static bool walk_stopped(SessionWalk const& walk)
{
    return on_progress(const_cast<std::uint64_t*>(walk.ticket)) != 0
        || (walk.wanted && !walk.wanted->load(std::memory_order_relaxed));
}

static int on_walked_row(Fts5ExtensionApi const* api, Fts5Context* context, void* data)
{
    auto& walk = *static_cast<SessionWalk*>(data);
    auto number = session_number_of(api->xRowid(context));
    // The engine calls this from C: nothing may be thrown through it.
    try {
        if (walk.numbers->empty() || walk.numbers->back() != number)
            walk.numbers->push_back(number);
    } catch (std::bad_alloc const&) {
        return SQLITE_NOMEM;
    }
    if (++walk.rows % PROGRESS_STEPS == 0 && walk_stopped(walk))
        return SQLITE_INTERRUPT;
    return SQLITE_OK;
}

// The text's one token as the table's tokenizer makes it, when the phrase
// is that one token.
static std::optional<std::string> only_token(Fts5ExtensionApi const* api, Fts5Context* context, std::string_view text)
{
    struct Tokens {
        std::vector<std::string> made;
        bool colocated = false;
    } tokens;
    auto on_token = [](void* data, int flags, char const* token, int size, int, int) {
        auto& into = *static_cast<Tokens*>(data);
        into.colocated = into.colocated || (flags & FTS5_TOKEN_COLOCATED) != 0;
        try {
            into.made.emplace_back(token, static_cast<std::size_t>(size));
        } catch (std::bad_alloc const&) {
            return SQLITE_NOMEM;
        }
        return SQLITE_OK;
    };
    if (api->xPhraseSize(context, 0) != 1
        || api->xTokenize(context, text.data(), static_cast<int>(text.size()), &tokens, on_token) != SQLITE_OK
        || tokens.colocated || tokens.made.size() != 1)
        return std::nullopt;
    return std::move(tokens.made.front());
}

// session_numbers(search_text, word): the word's sessions are read from the
// index's pages where the index is in the form the reader knows, and walked
// row by row through the engine otherwise.
static void answer_walk(
    Fts5ExtensionApi const* api, Fts5Context* context, sqlite3_context* result, int count, sqlite3_value** values)
{
    auto* walk = current_walk;
    if (!walk || count != 1) {
        sqlite3_result_error(result, "session_numbers: not inside a search", -1);
        return;
    }
    auto const* text = reinterpret_cast<char const*>(sqlite3_value_text(values[0]));
    auto token = text ? only_token(api, context, { text, static_cast<std::size_t>(sqlite3_value_bytes(values[0])) })
                      : std::nullopt;
    if (token) {
        auto stopped = [walk] { return walk_stopped(*walk); };
        switch (read_term_sessions(sqlite3_context_db_handle(result), prefix_key(*token), *walk->numbers, stopped)) {
        case PagesRead::read:
            sqlite3_result_int(result, 1);
            return;
        case PagesRead::stopped:
            sqlite3_result_error_code(result, SQLITE_INTERRUPT);
            return;
        case PagesRead::unknown_form:
            break;
        }
    }
    auto code = api->xQueryPhrase(context, 0, walk, on_walked_row);
    if (code != SQLITE_OK)
        sqlite3_result_error_code(result, code);
    else
        sqlite3_result_int(result, 1);
}

// The engine calls this from C: a failure is answered as the function's
// error, never thrown through it.
static void walk_sessions(
    Fts5ExtensionApi const* api, Fts5Context* context, sqlite3_context* result, int count, sqlite3_value** values)
{
    try {
        answer_walk(api, context, result, count, values);
    } catch (std::bad_alloc const&) {
        sqlite3_result_error_nomem(result);
    } catch (std::exception const& e) {
        sqlite3_result_error(result, e.what(), -1);
    }
}

void register_search_functions(SQLite::Database& database)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    auto* handle = database.getHandle();
    if (sqlite3_prepare_v2(handle, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        sql::throw_last_error(database);
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api || api->xCreateFunction(api, "session_numbers", nullptr, walk_sessions, nullptr) != SQLITE_OK)
        throw Error("the full-text engine does not take the search's function");
}

// The walk pays for finding the phrase's rows twice, once for the statement
// and once for itself: cheap for a word the prefix indexes hold whole (up to
// 4 characters), which is also the word that is in most sessions; a longer
// one is merged from every word it begins, and its rows are few.
constexpr std::size_t WALKED_WORD_CHARS = 4;

static bool is_walked(std::string const& match)
{
    // Words hold no white space, so a space after a phrase's closing quote
    // and star always parts two phrases.
    if (match.size() < 3 || match.find("\"* \"") != std::string::npos)
        return false;
    auto word = std::string_view(match).substr(1, match.size() - 3);
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < word.size() && chars <= WALKED_WORD_CHARS; ++chars)
        unicode::next_char(word, pos);
    return chars <= WALKED_WORD_CHARS;
}

// The walked phrase's text, its quotes undoubled.
static std::string walked_word(std::string const& match)
{
    std::string word;
    auto quoted = std::string_view(match).substr(1, match.size() - 3);
    for (std::size_t pos = 0; pos < quoted.size(); ++pos) {
        word += quoted[pos];
        if (quoted[pos] == '"')
            ++pos;
    }
    return word;
}

// The numbers of the sessions with a row matching the text, ascending: the
// rows come in rowid order, so a session's rows come together.
static std::vector<std::int64_t> matched_numbers(ReadLease& lease, std::string const& match, std::uint64_t ticket,
    std::atomic<bool> const* wanted = nullptr)
{
    std::vector<std::int64_t> numbers;
    if (is_walked(match)) {
        SessionWalk walk { .numbers = &numbers, .ticket = &ticket, .wanted = wanted };
        current_walk = &walk;
        struct Done {
            ~Done() { current_walk = nullptr; }
        } done;
        auto& query = lease.statement(
            "SELECT session_numbers(search_text, ?2) FROM search_text WHERE search_text MATCH ?1 LIMIT 1");
        query.bind(1, match);
        query.bind(2, walked_word(match));
        query.executeStep();
        return numbers;
    }
    auto& query = lease.statement("SELECT rowid FROM search_text WHERE search_text MATCH ?1 ORDER BY rowid");
    query.bind(1, match);
    while (query.executeStep()) {
        auto number = session_number_of(query.getColumn(0).getInt64());
        if (numbers.empty() || numbers.back() != number)
            numbers.push_back(number);
    }
    return numbers;
}

// One thread of the store's own, on which a search walks a short word's
// rows while it reads the project's sessions itself. One search at a time
// has it; a search that finds it taken walks after the list.
class SearchHelper {
public:
    static SearchHelper& instance()
    {
        static SearchHelper helper;
        return helper;
    }

    // False, and nothing run, while it is running another search's job.
    bool try_run(std::function<void()> job)
    {
        std::lock_guard lock(m_mutex);
        if (m_busy || m_stopping)
            return false;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { serve(); });
            } catch (std::system_error const&) {
                // No thread to be had: the search reads the list itself.
                return false;
            }
        }
        m_job = std::move(job);
        m_busy = true;
        m_wake.notify_one();
        return true;
    }

    ~SearchHelper()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    SearchHelper() = default;

    void serve()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_busy || m_stopping; });
            if (!m_busy)
                return;
            auto job = std::exchange(m_job, nullptr);
            lock.unlock();
            job();
            // Whatever the job held is gone before the next one is taken.
            job = nullptr;
            lock.lock();
            m_busy = false;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_job;
    // From the job's hand-over until it has run.
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// The project's sessions newest first with their numbers beside them, so
// that the matched ones are kept in place: the answer is the list itself,
// not a second list of thousands of sessions in memory fresh from the
// system. Incomplete when its reading was stopped.
struct NumberedSessions {
    std::vector<Session> sessions;
    std::vector<std::int64_t> numbers;
    bool complete = true;
};

// Reads the list, with room for `numbered` sessions; `stop` is asked every
// few hundred rows whether the rest is still wanted.
template<typename Stop>
static NumberedSessions read_listing(ReadLease& lease, std::string_view project_id, std::size_t numbered, Stop&& stop)
{
    constexpr std::size_t ROWS_BETWEEN_QUESTIONS = 256;
    auto& all = lease.statement(std::string(KEPT_COLUMNS) + PROJECT_SESSIONS + " ORDER BY s.started_at DESC");
    sql::bind_text(all, 1, project_id);
    NumberedSessions rows;
    // Reserved once, as far as the numbers given out tell: growing by
    // doubling would move every session read so far at each step.
    auto room = listed_room(numbered);
    rows.sessions.reserve(room);
    rows.numbers.reserve(room);
    while (all.executeStep()) {
        rows.numbers.push_back(all.getColumn(NUMBER_COLUMN).getInt64());
        rows.sessions.push_back(session_from_row(all));
        if (rows.numbers.size() % ROWS_BETWEEN_QUESTIONS == 0 && stop()) {
            rows.complete = false;
            all.tryReset();
            break;
        }
    }
    return rows;
}

// The walk of a short word's rows, run on the helper while the search reads
// the project's sessions itself: the list, which can hold thousands of
// sessions, is made on the searching thread as list_sessions makes it, and
// the helper makes only the numbers.
class HelperWalk {
public:
    // Null when the helper is taken.
    static std::unique_ptr<HelperWalk> start(std::string const& match, std::uint64_t ticket)
    {
        auto state = std::make_shared<State>();
        auto numbers = state->numbers.get_future();
        bool started = SearchHelper::instance().try_run([state, match, ticket] {
            try {
                state->numbers.set_value(with_read_connection([&](ReadLease& lease) {
                    DropIfSuperseded drop(lease, ticket);
                    Registration registration(ticket, lease.database());
                    return matched_numbers(lease, match, ticket, &state->wanted);
                }));
            } catch (...) {
                state->numbers.set_exception(std::current_exception());
            }
        });
        if (!started)
            return nullptr;
        return std::make_unique<HelperWalk>(std::move(state), std::move(numbers));
    }

    bool finished() const { return m_numbers.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    // Once only; throws what the walk failed on.
    std::vector<std::int64_t> take() { return m_numbers.get(); }

    // A walk not taken is stopped at its next check and waited for: nothing
    // of a search runs on once it has answered.
    ~HelperWalk()
    {
        m_state->wanted = false;
        if (m_numbers.valid())
            m_numbers.wait();
    }

private:
    struct State {
        std::atomic<bool> wanted { true };
        std::promise<std::vector<std::int64_t>> numbers;
    };

public:
    // Made by start().
    HelperWalk(std::shared_ptr<State> state, std::future<std::vector<std::int64_t>> numbers)
        : m_state(std::move(state))
        , m_numbers(std::move(numbers))
    {
    }

private:
    std::shared_ptr<State> m_state;
    std::future<std::vector<std::int64_t>> m_numbers;
};

struct NumberedSession {
    std::int64_t number = 0;
    Session session;
};

// Few matches among many sessions: they are looked up by their numbers in
// one statement, and put newest first here, sessions of the same time in
// the order of their numbers. The engine's sorter would copy every row
// whole once more, which cost a fifth of such a search; a time is always
// text (any other kind fails the row), which the engine and std::string
// order alike, byte by byte.
static std::vector<Session> looked_up(
    ReadLease& lease, std::string_view project_id, std::vector<std::int64_t> const& numbers)
{
    std::string listed = "[";
    for (auto number : numbers) {
        if (listed.size() > 1)
            listed += ',';
        listed += std::to_string(number);
    }
    listed += ']';
    auto& lookup = lease.statement(std::string(KEPT_COLUMNS)
        + " FROM json_each(?1) j CROSS JOIN search_session_keys k ON k.number = j.value"
          " CROSS JOIN sessions s ON s.id = k.session_id WHERE s.project_id = ?2");
    lookup.bind(1, listed);
    sql::bind_text(lookup, 2, project_id);
    std::vector<NumberedSession> found;
    found.reserve(numbers.size());
    while (lookup.executeStep())
        found.push_back({ lookup.getColumn(NUMBER_COLUMN).getInt64(), session_from_row(lookup) });
    std::vector<NumberedSession*> order;
    order.reserve(found.size());
    for (auto& row : found)
        order.push_back(&row);
    std::sort(order.begin(), order.end(), [](NumberedSession const* a, NumberedSession const* b) {
        if (auto by_time = a->session.started_at.compare(b->session.started_at))
            return by_time > 0;
        return a->number < b->number;
    });
    std::vector<Session> sessions;
    sessions.reserve(order.size());
    for (auto* row : order)
        sessions.push_back(std::move(row->session));
    return sessions;
}

static std::vector<Session> search_on_layout(
    ReadLease& lease, std::string_view project_id, std::string const& match, std::uint64_t ticket)
{
    auto numbered = numbered_sessions(lease);
    auto few = [&](std::vector<std::int64_t> const& numbers) { return numbers.size() * 4 < numbered; };
    std::optional<std::vector<std::int64_t>> numbers;
    std::optional<NumberedSessions> listing;
    // A short word's sessions are found on the helper while this thread
    // reads the list: such a word is in most sessions, and the list, which
    // then makes the answer, need not wait for them. The list is left as
    // soon as the helper has found few.
    if (auto walk = is_walked(match) ? HelperWalk::start(match, ticket) : nullptr) {
        bool taken = false;
        auto take = [&] {
            taken = true;
            try {
                numbers = walk->take();
            } catch (...) {
                // Stopped by a newer search, which the caller answers; any
                // other failure on the helper's connection leaves the walk
                // to this one.
                if (!search_line().is_latest(ticket))
                    throw;
            }
        };
        listing = read_listing(lease, project_id, numbered, [&] {
            if (taken || !walk->finished())
                return false;
            take();
            return numbers && few(*numbers);
        });
        if (!taken)
            take();
    }
    if (!numbers)
        numbers = matched_numbers(lease, match, ticket);
    if (numbers->empty())
        return {};
    if (few(*numbers))
        return looked_up(lease, project_id, *numbers);
    auto matched = [&](std::int64_t number) { return std::binary_search(numbers->begin(), numbers->end(), number); };
    // Many: the project's sessions in order, the matched kept. Without a
    // list read beside the walk, only the matched ones are made.
    if (!listing || !listing->complete) {
        // Reserved once: a list of sessions grown by doubling moves every
        // session it holds at each step.
        std::vector<Session> sessions;
        sessions.reserve(numbers->size());
        auto& all = lease.statement(std::string(KEPT_COLUMNS) + PROJECT_SESSIONS + " ORDER BY s.started_at DESC");
        sql::bind_text(all, 1, project_id);
        while (all.executeStep()) {
            if (matched(all.getColumn(NUMBER_COLUMN).getInt64()))
                sessions.push_back(session_from_row(all));
        }
        return sessions;
    }
    auto& listed = listing->sessions;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!matched(listing->numbers[i]))
            continue;
        if (kept != i)
            listed[kept] = std::move(listed[i]);
        ++kept;
    }
    listed.erase(listed.begin() + static_cast<std::ptrdiff_t>(kept), listed.end());
    return std::move(listed);
}

static std::vector<Session> search_on_fts(ReadLease& lease, std::string_view project_id, std::string const& match)
{
    auto& search = lease.statement(
        std::string(SESSION_QUERY)
        + " JOIN (SELECT DISTINCT session_id FROM sessions_fts WHERE sessions_fts MATCH ?1) f"
          " ON f.session_id = s.id WHERE s.project_id = ?2 ORDER BY s.started_at DESC");
    search.bind(1, match);
    sql::bind_text(search, 2, project_id);
    return all_rows(search);
}

std::vector<Session> search_sessions(std::string_view project_id, std::string_view query)
{
    auto ticket = search_line().begin();
    if (unicode::is_blank(query))
        return list_sessions(project_id);
    if (!sql::database_file_exists())
        return {};
    ReadLease lease;
    DropIfSuperseded drop(lease, ticket);
    Registration registration(ticket, lease.database());
    try {
        auto match = fts_query(query);
        // Until an older database's one-time step has finished, the search
        // reads sessions_fts.
        if (search_layout_ready(lease))
            return search_on_layout(lease, project_id, match, ticket);
        return search_on_fts(lease, project_id, match);
    } catch (SQLite::Exception const& e) {
        lease.failed();
        // A partial list would look like a true answer: a stopped search
        // answers nothing but the reason. The interrupt does not always come
        // back as SQLITE_INTERRUPT: one that lands while the statement is
        // prepared fails the full-text table's constructor instead. Whatever
        // a superseded search failed on, the newer one meets it too and
        // answers it.
        if (!search_line().is_latest(ticket))
            throw Error(SEARCH_SUPERSEDED);
        throw Error(e.what());
    } catch (Error const&) {
        // The same for what reaches here already in the store's own form:
        // a statement prepared through the lease, whose preparation the
        // interrupt fails as well.
        lease.failed();
        if (!search_line().is_latest(ticket))
            throw Error(SEARCH_SUPERSEDED);
        throw;
    }
}

}
