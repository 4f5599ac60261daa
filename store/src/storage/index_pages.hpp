#pragma once

// The sessions whose rows hold one term of search_text, read straight from
// the full-text index's own pages rather than row by row through the engine.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

namespace orvalt::storage {

enum class PagesRead {
    // Every matched session's number is in the list.
    read,
    // `stopped` answered true, or the connection was interrupted; the list
    // is partial.
    stopped,
    // The index is not in the form this reader knows (another engine
    // version, another table definition, a page that does not read as it
    // should): nothing is to be taken from the list, and the engine must
    // be asked instead.
    unknown_form,
};

// The key under which search_text's index keeps the rows of every token
// that begins with `token` (one token as the table's tokenizer gives it),
// or an empty text when no prefix index holds such a key.
std::string prefix_key(std::string_view token);

// Appends to `numbers`, ascending and each once, the number of every session
// with a row under `key` in search_text's index. Runs inside the caller's
// statement on `database`, whose read transaction it reads in; `stopped` is
// asked once a page.
PagesRead read_term_sessions(
    sqlite3* database, std::string const& key, std::vector<std::int64_t>& numbers, std::function<bool()> const& stopped);

}
