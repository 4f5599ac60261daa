#pragma once

// The search layout: tables beside the full-text table `sessions_fts` that
// answer searches and session lists without looking every matched row up.
// A full-text table whose rowid carries the session (its number, never
// reused, shifted left by 32 bits, plus a sequence within the session), and
// per session its number and its atom count, all kept by triggers; and an
// index of atoms over (session, time). A new database gets them at once; a
// database an older build made gets them by a one-time step that the app
// runs when it opens it. Until that step has finished the store answers
// from `sessions_fts` and counts atoms per call, as before.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvalt::storage {

struct LayoutProgress {
    // Rows of `sessions_fts` taken over so far, of the total to take over.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// True when the database file exists and its search layout is missing or
// not finished. Opens a connection of its own.
bool search_layout_pending();

// Brings the search layout up on a connection of its own, in transactions
// of `batch_rows` rows each: progress is called after every committed
// batch, and a process killed in the middle loses only the batch it was in;
// the next call goes on from there. Other connections read and write as
// usual meanwhile. Answers false when there was nothing to do. Throws Error
// with SQLite's text.
bool upgrade_search_layout(std::function<void(LayoutProgress)> const& progress, std::size_t batch_rows = 5'000);

// For tests: called inside the step's transaction after each row taken
// over. Set only while no step runs; empty by default.
void set_layout_row_hook(std::function<void()>);

}
