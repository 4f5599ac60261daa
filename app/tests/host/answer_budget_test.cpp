#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "answer_budget.hpp"

using orvalt::host::AnswerBudget;

namespace {

struct Step {
    enum { Take,
        TryTake,
        Release } what;
    std::size_t bytes;
    bool taken; // for TryTake: whether it fits
};

}

TEST(AnswerBudget, HoldsAnswersUpToTheBoundAndOneAloneBeyondIt)
{
    struct Case {
        char const* name;
        std::vector<Step> steps;
        std::size_t held;
    };
    std::vector<Case> const cases = {
        { "fills up to the bound exactly", { { Step::TryTake, 60, true }, { Step::TryTake, 40, true }, { Step::TryTake, 1, false } }, 100 },
        { "a refused answer holds nothing", { { Step::TryTake, 70, true }, { Step::TryTake, 31, false } }, 70 },
        { "a release makes room again", { { Step::TryTake, 70, true }, { Step::Release, 70, false }, { Step::TryTake, 100, true } }, 100 },
        // An answer larger than the whole bound goes alone; it is never left waiting for ever.
        { "one answer over the bound, alone", { { Step::TryTake, 500, true }, { Step::TryTake, 1, false } }, 500 },
        { "over the bound waits for the rest", { { Step::TryTake, 10, true }, { Step::TryTake, 500, false } }, 10 },
        // The window thread's own answers go at once, past the bound.
        { "taken at once past the bound", { { Step::TryTake, 90, true }, { Step::Take, 50, false }, { Step::TryTake, 1, false } }, 140 },
        { "a release of more than held leaves none", { { Step::TryTake, 10, true }, { Step::Release, 20, false } }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerBudget budget(100);
        for (auto const& step : c.steps) {
            switch (step.what) {
            case Step::Take:
                budget.force_acquire(step.bytes);
                break;
            case Step::TryTake:
                EXPECT_EQ(budget.try_acquire(step.bytes), step.taken) << step.bytes;
                break;
            case Step::Release:
                budget.release(step.bytes);
                break;
            }
        }
        EXPECT_EQ(budget.held(), c.held);
    }
}

TEST(AnswerBudget, AHoldReleasesItsShareOnceWhereverItEnds)
{
    auto budget = std::make_shared<AnswerBudget>(100);
    {
        auto first = AnswerBudget::Hold::now(budget, 30);
        auto moved = std::move(first);
        EXPECT_EQ(budget->held(), 30u);
        AnswerBudget::Hold assigned;
        assigned = std::move(moved);
        EXPECT_EQ(budget->held(), 30u);
        auto other = AnswerBudget::Hold::now(budget, 20);
        // Assigning over a hold releases what it held.
        other = std::move(assigned);
        EXPECT_EQ(budget->held(), 30u);
    }
    EXPECT_EQ(budget->held(), 0u);
}

// A worker that answers while the bound is reached waits until the page has
// taken enough of what is held, and then goes.
TEST(AnswerBudget, AWorkerWaitsForAReleaseWhenTheBoundIsReached)
{
    auto budget = std::make_shared<AnswerBudget>(100);
    auto held = std::make_unique<AnswerBudget::Hold>(AnswerBudget::Hold::now(budget, 80));
    std::promise<void> started;
    std::promise<void> taken;
    std::thread worker([&] {
        started.set_value();
        auto hold = AnswerBudget::Hold::wait(budget, 50);
        taken.set_value();
    });
    started.get_future().wait();
    auto done = taken.get_future();
    // Nothing lets it through before the release: the bound holds 80 of 100.
    EXPECT_EQ(budget->held(), 80u);
    held.reset();
    done.wait();
    worker.join();
    EXPECT_EQ(budget->held(), 0u);
}
