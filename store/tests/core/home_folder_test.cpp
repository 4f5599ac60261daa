/*
 * Sets HOME and USERPROFILE for each row of a table and asks home_folder for its answer in both
 * orders. An unusable first choice falls through to the second, and with neither usable there is
 * no folder.
 */
#include "orvalt/core/home_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testkit/scoped_env.hpp"

namespace orvalt::inline core {

TEST(HomeFolder, TheCallerNamesTheOrderAndOnlyANonEmptyUtf8ValueCounts)
{
    using Answer = std::optional<std::string>;
    struct Case {
        char const* what;
        std::optional<std::string> home;
        std::optional<std::string> profile;
        Answer home_first;
        Answer profile_first;
    };
    auto const none = std::nullopt;
    // The byte FF never occurs in UTF-8, and C3 at the end lacks its second byte, so both values
    // are skipped. The pair C3 A9 is a whole é and counts.
    Case const cases[] {
        { "both set", "/h", "/p", "/h", "/p" },
        { "only HOME", "/h", none, "/h", "/h" },
        { "only USERPROFILE", none, "/p", "/p", "/p" },
        { "neither", none, none, none, none },
        { "an empty value counts as unset", "", "/p", "/p", "/p" },
        { "both empty", "", "", none, none },
        { "an empty value and an unset one", none, "", none, none },
        { "a value that is not UTF-8 counts as unset", "/h\xff", "/p", "/p", "/p" },
        { "a truncated sequence is not UTF-8 either", "/h", "/p\xc3", "/h", "/h" },
        { "neither usable", "/h\xff", "", none, none },
        { "UTF-8 beyond ASCII is text", "/caf\xc3\xa9", "/p", "/caf\xc3\xa9", "/p" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional stands for an unset variable, which the rows keep apart from an empty
        // string.
        testkit::ScopedEnv home("HOME", c.home);
        testkit::ScopedEnv profile("USERPROFILE", c.profile);
        auto shown = [&](HomeOrder order) -> Answer {
            auto folder = home_folder(order);
            return folder ? Answer(folder->string()) : none;
        };
        EXPECT_EQ(shown(HomeOrder::HomeFirst), c.home_first);
        EXPECT_EQ(shown(HomeOrder::UserProfileFirst), c.profile_first);
    }
}

}
