#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "main_queue.hpp"
#include "page_text.hpp"

using orvalt::host::MainQueue;
using orvalt::host::page_text;
using orvalt::host::part_end;

namespace {

// Runs the default main context until nothing is ready any more.
void run_until_idle()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

TEST(MainQueue, RunsWorkInOrderAndLetsTheLoopTurnBetweenBatches)
{
    MainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("first");
        // Posted while the queue runs: it waits for the next turn of the loop.
        queue.post([&] { ran.push_back("posted by first"); });
    });
    queue.post([&] { ran.push_back("second"); });
    // Another source of the same priority, ready from the start: a queue that
    // ran until empty would keep it waiting behind everything posted meanwhile.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back("other source");
            return G_SOURCE_REMOVE; }, &ran, nullptr);

    run_until_idle();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second", "other source", "posted by first" }));

    // Emptied, the queue schedules itself again on the next post.
    queue.post([&] { ran.push_back("later"); });
    run_until_idle();
    EXPECT_EQ(ran.back(), "later");
}

TEST(MainQueue, APauseHoldsBackLaterWorkUntilItEnds)
{
    MainQueue queue;
    std::vector<std::string> ran;
    MainQueue::Pause pause;
    queue.post([&] {
        ran.push_back("pauses");
        pause = queue.pause();
    });
    queue.post([&] { ran.push_back("queued in the same batch"); });
    run_until_idle();
    queue.post([&] { ran.push_back("posted while paused"); });
    run_until_idle();
    EXPECT_EQ(ran, (std::vector<std::string> { "pauses" }));

    // Nested pauses: the queue goes on only when the last one ends.
    auto second = queue.pause();
    pause.reset();
    run_until_idle();
    EXPECT_EQ(ran.size(), 1U);
    second.reset();
    run_until_idle();
    EXPECT_EQ(ran, (std::vector<std::string> { "pauses", "queued in the same batch", "posted while paused" }));

    // Ended with nothing left, the queue schedules itself again on a post.
    queue.pause().reset();
    queue.post([&] { ran.push_back("later"); });
    run_until_idle();
    EXPECT_EQ(ran.back(), "later");
}

TEST(PageText, PartsEndBetweenCharactersAndAlwaysAdvance)
{
    // "é" is two bytes, "€" three.
    std::string const text = "ab\xc3\xa9"
                             "cd\xe2\x82\xac";
    struct Case {
        std::size_t from;
        std::size_t most;
        std::size_t end;
    };
    for (auto const& c : std::vector<Case> {
             { 0, 100, text.size() }, // all of it fits
             { 0, 3, 2 },             // would cut "é": ends before it
             { 0, 4, 4 },             // ends just after it
             { 4, 3, 6 },             // "cd", then "€" would not fit
             { 6, 1, 9 },             // "€" alone is longer than a part
             { 2, 0, 4 },             // a part of nothing still takes a character
             { text.size(), 4, text.size() },
         }) {
        EXPECT_EQ(part_end(text, c.from, c.most), c.end) << c.from << " " << c.most;
    }
    // Parts made one after another cover the text exactly.
    std::string joined;
    for (std::size_t from = 0; from < text.size();) {
        auto end = part_end(text, from, 2);
        joined.append(text, from, end - from);
        from = end;
    }
    EXPECT_EQ(joined, text);
}

TEST(PageText, GivesTheEngineUtf8WithoutNul)
{
    struct Case {
        std::string in;
        std::string out;
    };
    for (auto const& c : std::vector<Case> {
             { "plain", "plain" },
             { "caf\xc3\xa9", "caf\xc3\xa9" },
             { std::string("a\0b", 3), "a\xef\xbf\xbd"
                                       "b" },
             { "bad \xff byte", "bad \xef\xbf\xbd byte" },
             { "", "" },
         }) {
        EXPECT_EQ(page_text(c.in), c.out) << c.in;
    }
}

}
