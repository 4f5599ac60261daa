/*
 * Checks that nested with_context calls keep the outermost message in what() and join the whole
 * chain with ": ", outermost first, and that a plain Error has no cause.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "orvalt/core/error.hpp"

using orvalt::Error;

TEST(Error, WhatIsTheOutermostMessageAndChainKeepsTheCauses)
{
    try {
        orvalt::with_context("apertura DB: /x/orvalt.db", [] {
            return orvalt::with_context("middle", []() -> int { throw std::runtime_error("file is not a database"); });
        });
        FAIL() << "no throw";
    } catch (Error const& e) {
        EXPECT_STREQ(e.what(), "apertura DB: /x/orvalt.db");
        EXPECT_EQ(e.chain(), "apertura DB: /x/orvalt.db: middle: file is not a database");
    }
    Error plain("Query returned no rows");
    EXPECT_STREQ(plain.what(), "Query returned no rows");
    EXPECT_FALSE(plain.cause());
}
