/*
 * Checks that each enum's to_text and its reader are inverses, and that the readers take nothing
 * but the exact text, case and spaces included.
 */
#include <gtest/gtest.h>

#include "orvalt/records/atom.hpp"

using namespace orvalt;

namespace {

template<typename Enum>
void expect_round_trip(std::initializer_list<std::string_view> texts, std::optional<Enum> (*from_text)(std::string_view))
{
    int index = 0;
    for (auto text : texts) {
        SCOPED_TRACE(text);
        // The enum value is the position in the list, counted from 0: `Style` is fourth among the
        // file types and so must have the value 3. The texts must therefore follow the order of
        // the enum's values without a gap.
        auto const value = static_cast<Enum>(index++);
        EXPECT_EQ(to_text(value), text);
        EXPECT_EQ(from_text(text), value);
    }
}

}

TEST(EnumText, EveryVariantReadsBackFromItsText)
{
    expect_round_trip<AtomType>({ "FileTouch", "Diff", "ToolUse", "Error", "AgentNote", "UserReply", "OrvaltEvent" },
        atom_type_from_text);
    expect_round_trip<FileType>({ "Code", "Config", "Markup", "Style", "Build", "Data", "Other" }, file_type_from_text);
    expect_round_trip<FileAction>({ "Create", "Modify", "Delete" }, file_action_from_text);
    expect_round_trip<AtomSource>({ "Stdout", "Stderr" }, atom_source_from_text);
}

TEST(EnumText, MatchingIsExactAndCaseSensitive)
{
    for (auto text : { "code", "CODE", " Code", "Code ", "" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(file_type_from_text(text));
    }
    EXPECT_FALSE(atom_type_from_text("fileTouch"));
    EXPECT_FALSE(file_action_from_text("create"));
    EXPECT_FALSE(atom_source_from_text("stdout"));
}
