/*
 * Calls the trust commands directly on a directory list loaded under a temporary home, following
 * one path from being added, through the listing, to its removal. Changes answer the JSON text
 * "null", the listing answers a JSON array, and a missing argument is thrown as an Error.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "orvalt/core/error.hpp"
#include "orvalt/trust/trusted_dirs.hpp"
#include "testkit/temp_home.hpp"
#include "trust_commands.hpp"

namespace orvalt::commands {
namespace {

class TrustCommandsTest : public ::testing::Test {
protected:
    TrustCommandsTest() { std::filesystem::create_directories(m_home.data_dir()); }

    testkit::TempHome m_home;
};

TEST_F(TrustCommandsTest, CommandsReadTheirArgumentAndAnswerJson)
{
    auto dirs = trust::TrustedDirs::load();
    // The path holds one backslash; the listing below shows two because JSON escapes it.
    EXPECT_EQ(trust_directory(CommandArgs("trust_directory", json::Value { { "dir", "/a\\b" } }), *dirs), "null");
    EXPECT_EQ(get_trusted_dirs(*dirs), R"(["/a\\b"])");
    EXPECT_EQ(remove_trusted_dir(CommandArgs("remove_trusted_dir", json::Value { { "dir", "/a\\b" } }), *dirs), "null");
    EXPECT_EQ(get_trusted_dirs(*dirs), "[]");
    try {
        trust_directory(CommandArgs("trust_directory", json::Value::object()), *dirs);
        // Reached only if nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (Error const& e) {
        EXPECT_STREQ(e.what(), "invalid args `dir` for command `trust_directory`: command trust_directory missing required key dir");
    }
}

}
}
