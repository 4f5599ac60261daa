#pragma once

// The session store and the full-text search. Every call opens and closes
// its own connection and throws Error on failure. Ids are texts and are not
// checked for form: an id that names no session matches nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvalt/records/session.hpp"
#include "orvalt/records/session_usage.hpp"

namespace orvalt::storage {

// Throws "Query returned no rows" for an unknown id.
Session get_session(std::string_view id);

// The project's sessions that have atoms, newest first; [] without creating
// a database file.
std::vector<Session> list_sessions(std::string_view project_id);

// The project's sessions whose atoms or renamed titles match every word of
// the query (its first FTS_QUERY_WORDS) as a prefix, newest first. A blank
// query is list_sessions.
//
// The app has one search field, so a newer call supersedes every older
// one still running: the older stops (its connection interrupted) and
// throws SEARCH_SUPERSEDED instead of answering. One that had already
// finished keeps its answer. Nothing else is interrupted: each search stops
// only its own connection.
std::vector<Session> search_sessions(std::string_view project_id, std::string_view query);

inline constexpr char const* SEARCH_SUPERSEDED = "search superseded by a newer search";

// A person types a few words; the engine's time grows faster than linearly
// with the number of words, so a pasted text must not decide how long a
// search holds a thread.
inline constexpr std::size_t FTS_QUERY_WORDS = 64;

// The engine splits a word at its punctuation, so one long word without
// white space ("a.b.c...") is a phrase of as many terms as it has letters;
// no word a person searches for is this long.
inline constexpr std::size_t FTS_WORD_BYTES = 1024;

// The FTS5 match text of a query: each of its first FTS_QUERY_WORDS white-space
// separated words, cut to its first FTS_WORD_BYTES bytes (at a character
// boundary), quoted (inner quotes doubled) as a prefix phrase, joined by
// blanks. The text after the last word used is not read.
std::string fts_query(std::string_view query);

// For tests: called on the searching thread, from inside the engine, every
// thousand steps of a running search statement, so that a test can hold a
// search in the middle of its work. Set only while no search runs; empty by
// default.
void set_search_progress_hook(std::function<void()>);

// Marks the first session whose id starts with the prefix (ASCII case
// folded) as saved and answers its full id; "sessione non trovata —
// controlla l'ID" when none does.
std::string save_session(std::string_view id_prefix);

// Gives every session whose id starts with the prefix the title.
void rename_session(std::string_view id_prefix, std::string_view title);

// Replaces the stored figures (nothing is added up): the counts, held at the
// largest signed 64-bit count, and the cost (absent clears it). The model is
// not stored.
void update_session_usage(std::string_view session_id, SessionUsage const&);

void save_session_attachments(std::string_view session_id, std::vector<std::string> const& names);

// Deletes the session's atoms, then its row. An unknown id is no error.
void delete_session(std::string_view session_id);

// Copies the session (saved, title + " (copy)", started now, no usage) and
// all its atoms under new ids; answers the new id.
std::string duplicate_session(std::string_view session_id);

}
