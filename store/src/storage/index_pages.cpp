// Reading one term's rows from search_text's index pages.
//
// A word of a few characters is in most sessions, and the engine hands its
// rows over one by one (about 20 ns a row through its phrase walk, where a
// common word has 840,000 rows at a year's scale). The search needs only
// which sessions have one, so this reads the term's row list where the
// index keeps it, as the engine itself reads it:
//
// - the structure record (search_text_data, id 10) lists the index's
//   segments, level 0 first; within a level the last segment is the newest;
// - search_text_idx gives, per segment, the leaf page on which a term can
//   begin; a leaf is the row (segment << 37) + page of search_text_data;
// - a leaf holds a 4-byte header (the offset of the first row id stored on
//   it, or 0; the end of its row data), the data, then the offsets of the
//   terms that begin on it; a term's row list follows it: the first row id,
//   then per row the size of its position list (times two, plus one for a
//   deletion) and the list, then the next row id as a difference; a row
//   list that runs on to the next leaf continues there, and the first row id
//   after the break is stored whole at the offset the header gives;
// - a row id in more than one segment counts as the newest segment has it,
//   and a row with no positions there is deleted.
//
// Anything that does not read as this (another engine version or table
// definition, a page out of place, a row list that runs past its bounds)
// answers unknown_form, and the caller asks the engine.

#include "index_pages.hpp"

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "search_layout.hpp"

namespace orvalt::storage {

namespace {

// The table as this build makes it, white space aside: one column, the
// unicode61 tokenizer, prefix indexes of 2, 3 and 4 characters and full
// detail (positions in every row list).
constexpr std::string_view KNOWN_TABLE
    = "CREATEVIRTUALTABLEsearch_textUSINGfts5(body,tokenize='unicode61',prefix='2,3,4',columnsize=0)";
constexpr int PREFIX_LENGTHS[] = { 2, 3, 4 };
// The index format the engine writes, as its configuration tells it.
constexpr int KNOWN_VERSION = 4;
constexpr std::int64_t STRUCTURE_ROWID = 10;
constexpr int SEGMENT_SHIFT = 37;
constexpr std::int64_t MAX_SEGMENT_ID = 0xffff;
constexpr std::uint64_t MAX_PAGE = 0x7fffffff;

struct UnknownForm { };
struct Stopped { };

[[noreturn]] void unknown() { throw UnknownForm {}; }

class Query {
public:
    Query(sqlite3* database, char const* sql)
    {
        if (sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            unknown();
    }
    ~Query() { sqlite3_finalize(m_statement); }
    Query(Query const&) = delete;
    Query& operator=(Query const&) = delete;

    sqlite3_stmt* get() const { return m_statement; }

    // True on a row. An interrupted read is a stop, as a newer search means
    // it; any other error is no answer either.
    bool step()
    {
        auto code = sqlite3_step(m_statement);
        if (code == SQLITE_ROW)
            return true;
        if (code == SQLITE_INTERRUPT)
            throw Stopped {};
        if (code != SQLITE_DONE)
            unknown();
        return false;
    }

    std::string_view blob(int column) const
    {
        auto const* data = static_cast<char const*>(sqlite3_column_blob(m_statement, column));
        return { data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)) };
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// The engine's variable-length integer: seven bits a byte, most significant
// first, the ninth byte whole.
std::uint64_t long_varint(std::string_view data, std::size_t& pos, std::size_t end)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        if (pos >= end)
            unknown();
        auto byte = static_cast<unsigned char>(data[pos++]);
        value = (value << 7) | (byte & 0x7f);
        if (byte < 0x80)
            return value;
    }
    if (pos >= end)
        unknown();
    return (value << 8) | static_cast<unsigned char>(data[pos++]);
}

// Most are one byte: a row id's difference within a session, a list's size.
inline std::uint64_t varint(std::string_view data, std::size_t& pos, std::size_t end)
{
    if (pos < end && static_cast<unsigned char>(data[pos]) < 0x80)
        return static_cast<unsigned char>(data[pos++]);
    return long_varint(data, pos, end);
}

unsigned u16(std::string_view data, std::size_t pos)
{
    return (static_cast<unsigned>(static_cast<unsigned char>(data[pos])) << 8)
        | static_cast<unsigned char>(data[pos + 1]);
}

bool known_table(sqlite3* database)
{
    Query definition(database, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'search_text'");
    if (!definition.step())
        return false;
    std::string text(definition.blob(0));
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
    if (text != KNOWN_TABLE)
        return false;
    Query version(database, "SELECT v FROM search_text_config WHERE k = 'version'");
    return version.step() && sqlite3_column_type(version.get(), 0) == SQLITE_INTEGER
        && sqlite3_column_int(version.get(), 0) == KNOWN_VERSION;
}

struct Segment {
    std::int64_t id = 0;
    std::uint64_t first_page = 0;
    std::uint64_t last_page = 0;
};

// Newest first: level 0 before level 1, and within a level the last one
// written first.
std::vector<Segment> segments_newest_first(sqlite3* database)
{
    Query record(database, "SELECT block FROM search_text_data WHERE id = ?1");
    sqlite3_bind_int64(record.get(), 1, STRUCTURE_ROWID);
    if (!record.step())
        unknown();
    auto data = record.blob(0);
    // A cookie, then the level count: a record that begins otherwise (the
    // form with deletion counts that later engines write) is not read here.
    if (data.size() < 4 || (data.size() >= 8 && data.substr(4, 4) == "\xff\xff\xff\xff"))
        unknown();
    std::size_t pos = 4;
    auto levels = varint(data, pos, data.size());
    auto total = varint(data, pos, data.size());
    varint(data, pos, data.size()); // the write counter
    std::vector<Segment> newest_first;
    for (std::uint64_t level = 0; level < levels; ++level) {
        varint(data, pos, data.size()); // segments being merged
        auto count = varint(data, pos, data.size());
        if (count > total)
            unknown();
        std::vector<Segment> in_level;
        for (std::uint64_t i = 0; i < count; ++i) {
            Segment segment;
            segment.id = static_cast<std::int64_t>(varint(data, pos, data.size()));
            segment.first_page = varint(data, pos, data.size());
            segment.last_page = varint(data, pos, data.size());
            // Segment ids are 16 bits wide and page numbers 31 in a leaf's
            // row id.
            if (segment.id < 1 || segment.id > MAX_SEGMENT_ID || segment.last_page > MAX_PAGE)
                unknown();
            in_level.push_back(segment);
        }
        newest_first.insert(newest_first.end(), in_level.rbegin(), in_level.rend());
    }
    if (pos != data.size() || newest_first.size() != total)
        unknown();
    return newest_first;
}

// One segment's row list of the term, read leaf by leaf.
class TermRows {
public:
    // Null when the segment does not hold the term.
    // `index` is the lookup of the leaf on which a term can begin.
    static std::unique_ptr<TermRows> find(sqlite3* database, Query& index, Segment const& segment,
        std::string const& key, std::function<bool()> const& stopped)
    {
        sqlite3_reset(index.get());
        sqlite3_bind_int64(index.get(), 1, segment.id);
        sqlite3_bind_blob(index.get(), 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (!index.step())
            return nullptr;
        auto leaf = static_cast<std::uint64_t>(sqlite3_column_int64(index.get(), 0)) >> 1;
        sqlite3_reset(index.get());
        auto rows = std::unique_ptr<TermRows>(new TermRows(database, segment, leaf, stopped));
        return rows->begin(key) ? std::move(rows) : nullptr;
    }

    bool live() const { return m_live; }
    std::int64_t rowid() const { return m_rowid; }
    // The row holds the term in this segment; false for a deletion.
    bool present() const { return m_positions > 0; }

    // To the next row of the list, or to its end.
    void next()
    {
        auto left = m_positions;
        while (left > m_end - m_pos) {
            // A position list runs on only into the next leaf, never into
            // the next term.
            if (m_end != m_leaf_end)
                unknown();
            left -= m_end - m_pos;
            if (!next_leaf())
                unknown();
            m_pos = 4;
        }
        m_pos += left;
        bool whole = false;
        if (m_pos == m_end) {
            if (m_end != m_leaf_end || !next_leaf() || !row_on_leaf()) {
                m_live = false;
                return;
            }
            m_pos = m_first_rowid;
            whole = true;
        } else if (m_fresh_leaf) {
            // After the rest of a position list, the leaf's first row id.
            if (m_pos != m_first_rowid)
                unknown();
            whole = true;
        }
        m_fresh_leaf = false;
        auto value = static_cast<std::int64_t>(varint(m_page, m_pos, m_end));
        if (whole) {
            if (value <= m_rowid)
                unknown();
            m_rowid = value;
        } else {
            if (value <= 0 || m_rowid > std::numeric_limits<std::int64_t>::max() - value)
                unknown();
            m_rowid += value;
        }
        read_size();
    }

private:
    TermRows(sqlite3* database, Segment const& segment, std::uint64_t leaf, std::function<bool()> const& stopped)
        : m_pages(database, "SELECT id, block FROM search_text_data WHERE id >= ?1 AND id <= ?2")
        , m_segment(segment)
        , m_leaf(leaf)
        , m_stopped(stopped)
    {
        if (leaf < segment.first_page || leaf > segment.last_page)
            unknown();
        auto base = segment.id << SEGMENT_SHIFT;
        sqlite3_bind_int64(m_pages.get(), 1, base + static_cast<std::int64_t>(leaf));
        sqlite3_bind_int64(m_pages.get(), 2, base + static_cast<std::int64_t>(segment.last_page));
        m_leaf = leaf - 1;
    }

    // Finds the term on the first leaf and reads its first row; false when
    // the term is not there.
    bool begin(std::string const& key)
    {
        if (!next_leaf())
            unknown();
        std::string term;
        for (std::size_t i = 0; i < m_terms.size(); ++i) {
            auto pos = m_terms[i];
            if (i == 0) {
                auto length = varint(m_page, pos, m_leaf_end);
                if (length > m_leaf_end - pos)
                    unknown();
                term.assign(m_page.substr(pos, length));
                pos += length;
            } else {
                auto kept = varint(m_page, pos, m_leaf_end);
                auto added = varint(m_page, pos, m_leaf_end);
                if (kept > term.size() || added > m_leaf_end - pos)
                    unknown();
                term.resize(kept);
                term.append(m_page.substr(pos, added));
                pos += added;
            }
            if (term == key) {
                m_pos = pos;
                m_end = i + 1 < m_terms.size() ? m_terms[i + 1] : m_leaf_end;
                m_rowid = static_cast<std::int64_t>(varint(m_page, m_pos, m_end));
                read_size();
                m_fresh_leaf = false;
                m_live = true;
                return true;
            }
            if (term > key)
                return false;
        }
        return false;
    }

    void read_size()
    {
        auto size = varint(m_page, m_pos, m_end);
        m_positions = size >> 1;
    }

    bool row_on_leaf() const { return m_first_rowid != 0 && (m_terms.empty() || m_first_rowid < m_terms.front()); }

    // Loads the next leaf of the segment; false past the segment's last.
    bool next_leaf()
    {
        if (m_leaf >= m_segment.last_page)
            return false;
        if (m_stopped())
            throw Stopped {};
        ++m_leaf;
        if (!m_pages.step()
            || sqlite3_column_int64(m_pages.get(), 0)
                != (m_segment.id << SEGMENT_SHIFT) + static_cast<std::int64_t>(m_leaf))
            unknown();
        m_page = m_pages.blob(1);
        if (m_page.size() < 4)
            unknown();
        m_first_rowid = u16(m_page, 0);
        m_leaf_end = u16(m_page, 2);
        if (m_leaf_end < 4 || m_leaf_end > m_page.size() || m_first_rowid >= m_leaf_end
            || (m_first_rowid != 0 && m_first_rowid < 4))
            unknown();
        m_terms.clear();
        std::size_t pos = m_leaf_end;
        std::size_t offset = 0;
        while (pos < m_page.size()) {
            offset += varint(m_page, pos, m_page.size());
            if (offset < 4 || offset >= m_leaf_end || (!m_terms.empty() && offset <= m_terms.back()))
                unknown();
            m_terms.push_back(offset);
        }
        m_end = m_terms.empty() ? m_leaf_end : m_terms.front();
        m_fresh_leaf = true;
        return true;
    }

    Query m_pages;
    Segment m_segment;
    std::uint64_t m_leaf;
    std::function<bool()> const& m_stopped;
    std::string_view m_page;
    std::size_t m_first_rowid = 0;
    std::size_t m_leaf_end = 0;
    std::vector<std::size_t> m_terms;
    // Where this term's rows end on the leaf.
    std::size_t m_end = 0;
    std::size_t m_pos = 0;
    std::int64_t m_rowid = 0;
    std::uint64_t m_positions = 0;
    bool m_live = false;
    bool m_fresh_leaf = false;
};

// A session is matched when one of its rows is present in the newest
// segment that has the row.
void merge(std::vector<std::unique_ptr<TermRows>>& lists, std::vector<std::int64_t>& numbers)
{
    auto session_at = [](TermRows const& rows) { return session_number_of(rows.rowid()); };
    while (true) {
        std::int64_t session = std::numeric_limits<std::int64_t>::max();
        int holding = 0;
        TermRows* only = nullptr;
        for (auto& rows : lists) {
            if (!rows->live())
                continue;
            auto at = session_at(*rows);
            if (at < session) {
                session = at;
                holding = 0;
            }
            if (at == session) {
                ++holding;
                only = rows.get();
            }
        }
        if (holding == 0)
            return;
        bool matched = false;
        if (holding == 1) {
            for (; only->live() && session_at(*only) == session; only->next()) {
                if (only->present()) {
                    matched = true;
                    break;
                }
            }
        } else {
            // Several segments have rows of the session: row by row, the
            // newest segment's entry counts.
            while (!matched) {
                std::int64_t row = std::numeric_limits<std::int64_t>::max();
                TermRows* newest = nullptr;
                for (auto& rows : lists) {
                    if (rows->live() && session_at(*rows) == session && rows->rowid() < row) {
                        row = rows->rowid();
                        newest = rows.get();
                    }
                }
                if (!newest)
                    break;
                matched = newest->present();
                for (auto& rows : lists) {
                    if (rows->live() && rows->rowid() == row)
                        rows->next();
                }
            }
        }
        if (matched)
            numbers.push_back(session);
        for (auto& rows : lists) {
            while (rows->live() && session_at(*rows) <= session)
                rows->next();
        }
    }
}

}

std::string prefix_key(std::string_view token)
{
    // Characters as the engine counts them: every byte but a UTF-8
    // continuation byte begins one.
    int chars = 0;
    for (char c : token)
        chars += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    for (std::size_t i = 0; i < std::size(PREFIX_LENGTHS); ++i) {
        if (PREFIX_LENGTHS[i] == chars)
            return static_cast<char>('0' + i + 1) + std::string(token);
    }
    return {};
}

PagesRead read_term_sessions(
    sqlite3* database, std::string const& key, std::vector<std::int64_t>& numbers, std::function<bool()> const& stopped)
{
    auto const from = numbers.size();
    try {
        if (key.empty() || !known_table(database))
            return PagesRead::unknown_form;
        std::vector<std::unique_ptr<TermRows>> lists;
        Query index(
            database, "SELECT pgno FROM search_text_idx WHERE segid = ?1 AND term <= ?2 ORDER BY term DESC LIMIT 1");
        for (auto const& segment : segments_newest_first(database)) {
            if (auto rows = TermRows::find(database, index, segment, key, stopped))
                lists.push_back(std::move(rows));
        }
        merge(lists, numbers);
        return PagesRead::read;
    } catch (UnknownForm const&) {
        numbers.resize(from);
        return PagesRead::unknown_form;
    } catch (Stopped const&) {
        return PagesRead::stopped;
    }
}

}
