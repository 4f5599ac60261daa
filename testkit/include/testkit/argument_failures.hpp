#pragma once

// A table of command calls that must fail on their arguments, and the loop
// that checks it.

#include <span>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace testkit {

struct ArgumentFailure {
    std::string_view command;
    std::string_view args;     // JSON text
    std::string_view expected; // the start of the error text
};

// `error_of(command, args)` makes the call and answers its error text (it
// fails the test itself when the call succeeds).
template<typename ErrorOf>
void expect_argument_failures(std::span<ArgumentFailure const> cases, ErrorOf&& error_of)
{
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
        EXPECT_THAT(error_of(c.command, c.args), ::testing::StartsWith(std::string(c.expected)));
    }
}

}
