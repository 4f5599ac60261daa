/*
 * Drives AnswerBudget through scripted steps and compares which commands went on and how many
 * bytes stay held. A command asks with admit, its answer's bytes are added by acquire, and leave
 * ends its turn; release gives bytes back. Waiting commands go on from a later leave or release,
 * at most two at a time and only while the held bytes are below the bound. A second test covers
 * Hold, which ties a share of the same count to an object's lifetime.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "answer_budget.hpp"

using orvalt::host::AnswerBudget;

namespace {

struct Step {
    enum { Admit,
        Leave,
        Hold,
        Release } what;
    std::size_t bytes; // Hold and Release
    char name;         // Admit: the command that asks
};

Step admit(char name) { return { Step::Admit, 0, name }; }
Step leave() { return { Step::Leave, 0, 0 }; }
Step hold(std::size_t bytes) { return { Step::Hold, bytes, 0 }; }
Step release(std::size_t bytes) { return { Step::Release, bytes, 0 }; }

}

// Which of the commands that asked have gone on, in order, after each case's
// steps, on a bound of 100.
TEST(AnswerBudget, LetsLargeAnswersBeMadeOnlyWhileThereIsRoomForThem)
{
    struct Case {
        char const* name;
        std::vector<Step> steps;
        std::string started;
        std::size_t held;
    };
    std::vector<Case> const cases = {
        { "with nothing held, two go at once", { admit('a'), admit('b'), admit('c') }, "ab", 0 },
        { "one leaving lets the next go", { admit('a'), admit('b'), admit('c'), leave() }, "abc", 0 },
        { "below the bound, two at once too", { hold(10), admit('a'), admit('b'), admit('c') }, "ab", 10 },
        { "one going answered: the next goes", { hold(10), admit('a'), admit('b'), admit('c'), hold(30), leave() }, "abc", 40 },
        { "at the bound, none goes", { hold(100), admit('a') }, "", 100 },
        { "past the bound by one answer, none goes", { admit('a'), hold(250), leave(), admit('b') }, "a", 250 },
        { "the page taking answers lets them go, in order", { hold(100), admit('a'), admit('b'), release(100) }, "ab", 0 },
        { "a release below the bound lets two go", { hold(100), admit('a'), admit('b'), admit('c'), release(20) }, "ab", 80 },
        { "a release of more than held leaves none", { hold(10), release(20) }, "", 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerBudget budget(100);
        std::string started;
        for (auto const& step : c.steps) {
            switch (step.what) {
            case Step::Admit:
                // The callback may run inside this call or during a later leave or release, so the
                // letters record the order of going on, not of asking. With 100 held, a and b add
                // nothing until the release.
                budget.admit([&started, name = step.name] { started += name; });
                break;
            case Step::Leave:
                budget.leave();
                break;
            case Step::Hold:
                budget.acquire(step.bytes);
                break;
            case Step::Release:
                budget.release(step.bytes);
                break;
            }
        }
        EXPECT_EQ(started, c.started);
        // Held bytes may pass the bound, as with 250 on 100, but never drop below zero: releasing
        // 20 of 10 leaves 0.
        EXPECT_EQ(budget.held(), c.held);
    }
}

TEST(AnswerBudget, AHoldReleasesItsShareOnceWhereverItEnds)
{
    auto budget = std::make_shared<AnswerBudget>(100);
    {
        auto first = AnswerBudget::Hold::of(budget, 30);
        // Moving hands the share over without counting it twice, so 30 stays 30.
        auto moved = std::move(first);
        EXPECT_EQ(budget->held(), 30u);
        AnswerBudget::Hold assigned;
        assigned = std::move(moved);
        EXPECT_EQ(budget->held(), 30u);
        auto other = AnswerBudget::Hold::of(budget, 20);
        // Assigning over a hold releases what it held.
        other = std::move(assigned);
        // Before the assignment 50 were held, 30 and 20; only the 20 is given back.
        EXPECT_EQ(budget->held(), 30u);
    }
    // Of the four holds ending with the block, only the last assigned one still carries a share.
    EXPECT_EQ(budget->held(), 0u);
}
