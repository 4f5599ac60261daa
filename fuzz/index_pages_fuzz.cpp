// The full-text index's pages as the search reads them, damaged: a page of a
// small index (its structure record or one of its leaves) is overwritten or
// cut short, and reading a term's sessions must then answer a list in order,
// a stop, or that the index is not in a form it knows; never read past a
// page or loop.
//
// Input: a byte choosing the page, a byte choosing to overwrite (even) or to
// cut (odd), two bytes of offset, then the bytes written there.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "check.hpp"
#include "storage/index_pages.hpp"

using namespace orvalt;

namespace {

void exec(sqlite3* database, char const* sql)
{
    fuzz::check(sqlite3_exec(database, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
}

// The index of a few hundred rows in a few segments, made once; each input
// works on it inside a transaction that it rolls back.
struct Index {
    sqlite3* database = nullptr;
    std::vector<std::int64_t> pages;

    Index()
    {
        sqlite3_open(":memory:", &database);
        exec(database,
            "CREATE VIRTUAL TABLE search_text USING fts5(body, tokenize='unicode61', prefix='2,3,4', "
            "columnsize=0)");
        static char const* const words[] = { "kato", "ka", "katomi", "zuka", "mi", "kat", "ne" };
        std::uint32_t seed = 1;
        for (std::int64_t session = 1; session <= 12; ++session) {
            exec(database, "BEGIN");
            for (std::int64_t seq = 1; seq <= 40; ++seq) {
                std::string body;
                for (int w = 0; w < 6 + static_cast<int>(seq % 5) * 40; ++w) {
                    seed = seed * 1103515245 + 12345;
                    body += words[(seed >> 16) % std::size(words)];
                    body += ' ';
                }
                auto insert = "INSERT INTO search_text (rowid, body) VALUES (" + std::to_string((session << 32) + seq)
                    + ", '" + body + "')";
                exec(database, insert.c_str());
            }
            exec(database, "COMMIT");
        }
        exec(database, "DELETE FROM search_text WHERE rowid >> 32 = 5");
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(database, "SELECT id FROM search_text_data WHERE id <> 1 ORDER BY id", -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW)
            pages.push_back(sqlite3_column_int64(rows, 0));
        sqlite3_finalize(rows);
        fuzz::check(!pages.empty(), "the index has pages");
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Index index;
    if (size < 4)
        return 0;
    auto* database = index.database;
    auto page = index.pages[data[0] % index.pages.size()];
    bool cut = (data[1] & 1) != 0;
    std::size_t offset = (static_cast<std::size_t>(data[2]) << 8) | data[3];

    exec(database, "BEGIN");
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(database, "SELECT block FROM search_text_data WHERE id = ?1", -1, &read, nullptr);
    sqlite3_bind_int64(read, 1, page);
    fuzz::check(sqlite3_step(read) == SQLITE_ROW, "the chosen page is there");
    auto const* stored = static_cast<char const*>(sqlite3_column_blob(read, 0));
    std::string block(stored ? stored : "", static_cast<std::size_t>(sqlite3_column_bytes(read, 0)));
    sqlite3_finalize(read);
    offset %= block.size() + 1;
    if (cut) {
        block.resize(offset);
    } else {
        std::string written(reinterpret_cast<char const*>(data + 4), size - 4);
        block.replace(offset, std::min(written.size(), block.size() - offset), written);
    }
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(database, "UPDATE search_text_data SET block = ?1 WHERE id = ?2", -1, &write, nullptr);
    sqlite3_bind_blob(write, 1, block.data(), static_cast<int>(block.size()), SQLITE_STATIC);
    sqlite3_bind_int64(write, 2, page);
    fuzz::check(sqlite3_step(write) == SQLITE_DONE, "the page is written");
    sqlite3_finalize(write);

    for (char const* token : { "ka", "kat", "kato", "zu", "ne" }) {
        std::vector<std::int64_t> numbers;
        auto outcome = storage::read_term_sessions(database, storage::prefix_key(token), numbers, [] { return false; });
        if (outcome == storage::PagesRead::read) {
            for (std::size_t i = 1; i < numbers.size(); ++i)
                fuzz::check(numbers[i - 1] < numbers[i], "the sessions come in order, each once");
        } else {
            fuzz::check(outcome == storage::PagesRead::unknown_form, "a damaged page is no stop");
            fuzz::check(numbers.empty(), "nothing is kept of a page that did not read");
        }
    }
    exec(database, "ROLLBACK");
    return 0;
}
