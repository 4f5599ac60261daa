#include "orvalt/core/home_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testkit/scoped_env.hpp"

namespace orvalt::inline core {

TEST(HomeFolder, TheCallerNamesTheOrderAndWhichValuesCount)
{
    using Answer = std::optional<std::string>;
    struct Case {
        char const* what;
        std::optional<std::string> home;
        std::optional<std::string> profile;
        HomeValues values;
        Answer home_first;
        Answer profile_first;
    };
    auto const none = std::nullopt;
    Case const cases[] {
        { "both set", "/h", "/p", HomeValues::Any, "/h", "/p" },
        { "only HOME", "/h", none, HomeValues::Any, "/h", "/h" },
        { "only USERPROFILE", none, "/p", HomeValues::NonEmpty, "/p", "/p" },
        { "neither", none, none, HomeValues::Any, none, none },
        { "an empty value counts when any value does", "", "/p", HomeValues::Any, "", "/p" },
        { "an empty value is skipped when it must not be empty", "", "/p", HomeValues::NonEmpty, "/p", "/p" },
        { "both empty", "", "", HomeValues::NonEmpty, none, none },
        { "an empty value is still UTF-8 text", "", "/p", HomeValues::Utf8Text, "", "/p" },
        { "a value that is not UTF-8 counts when any value does", "/h\xff", "/p", HomeValues::Any, "/h\xff", "/p" },
        { "a value that is not UTF-8 is skipped for text", "/h\xff", "/p\xc3", HomeValues::Utf8Text, none, none },
        { "the other variable stands in for it", "/h\xff", "/p", HomeValues::Utf8Text, "/p", "/p" },
        { "a value that is not UTF-8 is not empty", "/h", "/p\xc3", HomeValues::NonEmpty, "/h", "/p\xc3" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::ScopedEnv home("HOME", c.home);
        testkit::ScopedEnv profile("USERPROFILE", c.profile);
        auto shown = [&](HomeOrder order) -> Answer {
            auto folder = home_folder(order, c.values);
            return folder ? Answer(folder->string()) : none;
        };
        EXPECT_EQ(shown(HomeOrder::HomeFirst), c.home_first);
        EXPECT_EQ(shown(HomeOrder::UserProfileFirst), c.profile_first);
    }
}

}
