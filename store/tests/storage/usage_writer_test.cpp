/*
 * Runs figures through a UsageWriter and reads the session row back after each call, since a
 * skipped write shows only in the store. One test plays a table of steps through a single writer;
 * the other makes the database refuse an update and then lets it through again. In both, what the
 * writer remembers from earlier calls is what is under test, so the order of calls matters.
 */
#include <gtest/gtest.h>

#include "orvalt/storage/session_store.hpp"
#include "orvalt/storage/usage_writer.hpp"
#include "storage_fixture.hpp"

namespace orvalt::storage::testing {
namespace {

using UsageWriterTest = StoreTest;

// Cost goes through std::to_string, which prints six decimals, so 0.5 reads "0.500000"; an absent
// cost reads "none", distinct from a cost of zero.
std::string figures_of(Session const& session)
{
    return std::to_string(session.input_tokens) + " " + std::to_string(session.output_tokens) + " "
        + std::to_string(session.cache_read_tokens) + " " + std::to_string(session.cache_write_tokens) + " "
        + (session.total_cost_usd ? std::to_string(*session.total_cost_usd) : "none");
}

// The writer leaves out figures it has just stored; every change, however
// small, must still reach the row, and the last figures win.
TEST_F(UsageWriterTest, EveryChangeReachesTheRowAndTheLastFiguresWin)
{
    auto project = new_project();
    auto id = new_session(project).to_string();
    auto other = new_session(project).to_string();
    // Four different counts, so that two swapped columns would show: this base reads "1 2 3 4
    // 0.500000".
    SessionUsage const base { .cache_read_tokens = 3, .cache_write_tokens = 4, .input_tokens = 1, .output_tokens = 2, .total_cost_usd = 0.5 };
    struct Step {
        char const* change;
        std::string session;
        SessionUsage usage;
        std::string stored; // the row of the step's session afterwards
    };
    // Changes a copy of the base, so changes do not add up: the "cache read" step also takes
    // output back from 9 to 2.
    auto with = [&](auto change) {
        auto usage = base;
        change(usage);
        return usage;
    };
    // "another session" repeats the figures of the step before it, so only the session differs; a
    // writer comparing figures alone would skip that row.
    Step const steps[] {
        { "first", id, base, "1 2 3 4 0.500000" },
        { "the same again", id, base, "1 2 3 4 0.500000" },
        { "input", id, with([](auto& u) { u.input_tokens = 9; }), "9 2 3 4 0.500000" },
        { "back to the first", id, base, "1 2 3 4 0.500000" },
        { "output", id, with([](auto& u) { u.output_tokens = 9; }), "1 9 3 4 0.500000" },
        { "cache read", id, with([](auto& u) { u.cache_read_tokens = 9; }), "1 2 9 4 0.500000" },
        { "cache write", id, with([](auto& u) { u.cache_write_tokens = 9; }), "1 2 3 9 0.500000" },
        { "cost", id, with([](auto& u) { u.total_cost_usd = 0.25; }), "1 2 3 4 0.250000" },
        { "no cost", id, with([](auto& u) { u.total_cost_usd.reset(); }), "1 2 3 4 none" },
        { "another session, same figures", other, with([](auto& u) { u.total_cost_usd.reset(); }), "1 2 3 4 none" },
        { "the first session again", id, base, "1 2 3 4 0.500000" },
    };
    UsageWriter writer;
    for (auto const& step : steps) {
        SCOPED_TRACE(step.change);
        writer.update(step.session, step.usage);
        EXPECT_EQ(figures_of(get_session(step.session)), step.stored);
    }
}

// Figures whose write failed are not taken as stored: once the cause has
// gone, the same figures are written.
TEST_F(UsageWriterTest, FiguresOfAFailedWriteAreWrittenByTheNextCall)
{
    auto id = new_session(new_project()).to_string();
    UsageWriter writer;
    writer.update(id, { .input_tokens = 1 });
    // ABORT undoes the refused statement, so the row keeps the 1 stored before.
    raw().exec("CREATE TRIGGER refuse BEFORE UPDATE OF input_tokens ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(error_of([&] { writer.update(id, { .input_tokens = 2 }); }), "refused");
    EXPECT_EQ(get_session(id).input_tokens, 1u);

    raw().exec("DROP TRIGGER refuse");
    // A writer that had noted 2 before its write failed would skip this call and leave the row at
    // 1.
    writer.update(id, { .input_tokens = 2 });
    EXPECT_EQ(get_session(id).input_tokens, 2u);
}

}
}
