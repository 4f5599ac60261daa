/*
 * Checks that data_folder passes over an unusable HOME, throws when no other home is set, and
 * otherwise answers with .orvalt under USERPROFILE.
 */
#include "orvalt/core/data_folder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orvalt/core/error.hpp"
#include "testkit/current_folder.hpp"
#include "testkit/temp_home.hpp"

namespace orvalt::inline core {

TEST(DataFolder, AHomeThatIsEmptyOrNotUtf8CountsAsUnset)
{
    testkit::TempHome home;
    testkit::CurrentFolder in_home(home.path());
    // The byte E9 opens a three-byte UTF-8 sequence and nothing follows it, so the path is not
    // valid text.
    auto const odd = home.path() / "caf\xE9";
    auto const profile = home.path() / "profile";
    for (auto const& value : { std::string(), odd.string() }) {
        SCOPED_TRACE(value);
        testkit::ScopedEnv environment("HOME", value);
        try {
            data_folder();
            ADD_FAILURE() << "a data folder without a home";
        } catch (Error const& error) {
            EXPECT_STREQ(error.what(), "HOME directory non trovata");
        }
        // The next pass expects the throw again, so this value must be gone once `environment`
        // ends.
        environment.set("USERPROFILE", profile.string());
        EXPECT_EQ(data_folder(), profile / ".orvalt");
    }
    // Neither the current folder nor the path that is not UTF-8 got one.
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".orvalt"));
    EXPECT_FALSE(std::filesystem::exists(odd));
}

}
