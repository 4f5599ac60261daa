#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "main_queue.hpp"
#include "page_text.hpp"

using orvalt::host::MainQueue;
using orvalt::host::page_text;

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
