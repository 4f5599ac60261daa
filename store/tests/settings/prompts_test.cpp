/*
 * Checks how a profile label becomes a file stem and how load_prompt reads the text file of that
 * stem from the prompts folder. Different labels can share a stem, and so a prompt. A file that is
 * missing, blank or unreadable gives nullopt, not an error.
 */
#include <gtest/gtest.h>

#include "orvalt/settings/prompts.hpp"
#include "test_support.hpp"
#include "testkit/temp_home.hpp"

using orvalt::settings::load_prompt;
using orvalt::settings::prompt_file_stem;
using testkit::write_file;

TEST(PromptFileStem, MapsLabelsToSafeFileNames)
{
    struct Case {
        std::string_view label;
        std::string_view stem;
    };
    // Letters, digits and dashes stay, in lower case; other characters become underscores, and
    // those at either end are cut. "Claude (Opus)" becomes "claude__opus_" and then
    // "claude__opus". The dots and slashes of "../../etc/passwd" go the same way, so no stem here
    // can leave the folder.
    Case const cases[] = {
        { "My Agent", "my_agent" },
        { "Claude (Opus)", "claude__opus" },
        { "--dev--", "--dev--" },
        { "__x__", "x" },
        { "Ünïcode", "ünïcode" },
        { "x²", "x²" },
        { "Ⅻ ٣", "ⅻ_٣" },
        { "ΟΔΟΣ", "οδος" },
        { "../../etc/passwd", "etc_passwd" },
        { "a.b\\c/d", "a_b_c_d" },
        { "tab\there", "tab_here" },
        { "😀 emoji", "emoji" },
        { "", "" },
        { "___", "" },
        { "!!!", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(prompt_file_stem(c.label), c.stem);
    }
}

class PromptFile : public ::testing::Test {
protected:
    std::filesystem::path prompts() const { return m_home.data_dir() / "prompts"; }

    testkit::TempHome m_home;
};

TEST_F(PromptFile, LoadsTrimmedTextSharedByLabelsWithOneStem)
{
    write_file(prompts() / "my_agent.txt", "\n\u00a0 Answer in haiku.\n\n");
    EXPECT_EQ(load_prompt("My Agent"), "Answer in haiku.");
    // A dash is kept in the stem, so this label looks for my-agent.txt and finds nothing.
    EXPECT_EQ(load_prompt("my-agent"), std::nullopt);
    EXPECT_EQ(load_prompt("MY AGENT"), "Answer in haiku.");

    // "!!!" has an empty stem, which leaves the extension alone as the file name.
    write_file(prompts() / ".txt", "for every label without a stem");
    EXPECT_EQ(load_prompt("!!!"), "for every label without a stem");
}

TEST_F(PromptFile, GivesNothingForMissingBlankOrNonUtf8Files)
{
    EXPECT_EQ(load_prompt("none"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(prompts())); // made by every call

    write_file(prompts() / "blank.txt", " \r\n\t\n");
    EXPECT_EQ(load_prompt("blank"), std::nullopt);

    write_file(prompts() / "latin1.txt", "caf\xE9");
    EXPECT_EQ(load_prompt("latin1"), std::nullopt);

    std::filesystem::create_directories(prompts() / "folder.txt");
    EXPECT_EQ(load_prompt("folder"), std::nullopt);
}

TEST_F(PromptFile, GivesNothingWhenThePromptsFolderCannotBeMade)
{
    write_file(prompts(), "a regular file where the folder must be");
    EXPECT_EQ(load_prompt("x"), std::nullopt);
    // The same failure that prompts_dir throws for is turned into nullopt by load_prompt.
    EXPECT_THROW(orvalt::settings::prompts_dir(), orvalt::Error);
}
