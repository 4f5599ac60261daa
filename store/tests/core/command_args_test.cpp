/*
 * Exercises how CommandArgs looks up a command's JSON arguments by key and how it words its
 * failures. The success test reads one object through the accessors, where null and absent
 * optional arguments both come back as nullopt. The failure tests run calls through failure_of and
 * compare whole messages, each naming the key, the command and a reason. The last test shows that
 * arguments which are no JSON object act as if they had no keys.
 */
#include <gtest/gtest.h>

#include <functional>

#include "orvalt/core/command_args.hpp"

using orvalt::CommandArgs;
using orvalt::InvalidArgs;
namespace json = orvalt::json;

namespace {

// Catches just InvalidArgs, so an exception of another type leaves the helper and fails the test
// by itself. A call that wrongly succeeds gives "no failure", which then shows up as a mismatch
// against the expected text.
std::string failure_of(std::function<void()> const& call)
{
    try {
        call();
    } catch (InvalidArgs const& e) {
        return e.what();
    }
    return "no failure";
}

}

TEST(CommandArgs, ReadsValuesByKey)
{
    auto value = json::read(R"({"prompt":"hi","title":null,"tags":["a","b"],"empty":[],"step":true})").value.value();
    CommandArgs args("run_orvalt", value);
    EXPECT_EQ(args.text("prompt"), "hi");
    EXPECT_EQ(args.optional_text("prompt"), "hi");
    EXPECT_EQ(args.optional_text("title"), std::nullopt);
    EXPECT_EQ(args.optional_text("absent"), std::nullopt);
    EXPECT_EQ(args.list("tags"), (std::vector<std::string> { "a", "b" }));
    // An empty array is a value, so the optional holds an empty list. The null title on the next
    // line gives no list at all, and callers can tell the two apart.
    EXPECT_EQ(args.optional_list("empty"), std::vector<std::string> {});
    EXPECT_EQ(args.optional_list("title"), std::nullopt);
    EXPECT_EQ(args.optional_flag("step"), true);
    EXPECT_EQ(args.optional_flag("absent"), std::nullopt);
    EXPECT_EQ(args.required("tags").size(), 2u);
    // The converter gets the raw JSON value and record returns whatever it makes of it: "hi"
    // becomes "hi!".
    EXPECT_EQ(args.record("prompt", [](json::Value const& v) { return v.get<std::string>() + "!"; }), "hi!");
}

TEST(CommandArgs, FailuresCarryTheInvalidArgsText)
{
    auto value = json::read(R"({"prompt":5,"title":null,"tags":["a",1],"step":"true","list":"a"})").value.value();
    CommandArgs args("run_orvalt", value);
    struct Case {
        std::function<void()> call;
        std::string_view text;
    };
    // A null title counts as missing for a required text, not as a wrong kind. In tags the element
    // 1 fails, yet the message names the list's key. The last two rows differ in what the
    // converter throws: a plain Error is wrapped with the key and command of the outer call, while
    // an InvalidArgs from an inner reader keeps its own key `zz` and command `inner`.
    Case const cases[] = {
        { [&] { args.text("missing"); },
            "invalid args `missing` for command `run_orvalt`: command run_orvalt missing required key missing" },
        { [&] { args.text("title"); },
            "invalid args `title` for command `run_orvalt`: command run_orvalt missing required key title" },
        { [&] { args.text("prompt"); },
            "invalid args `prompt` for command `run_orvalt`: invalid type: found a number, expected a string" },
        { [&] { args.optional_text("prompt"); },
            "invalid args `prompt` for command `run_orvalt`: invalid type: found a number, expected a string" },
        { [&] { args.list("tags"); },
            "invalid args `tags` for command `run_orvalt`: invalid type: found a number, expected a string" },
        { [&] { args.optional_list("list"); },
            "invalid args `list` for command `run_orvalt`: invalid type: found a string, expected an array of strings" },
        { [&] { args.optional_flag("step"); },
            "invalid args `step` for command `run_orvalt`: invalid type: found a string, expected a boolean" },
        { [&] { args.required("nothing"); },
            "invalid args `nothing` for command `run_orvalt`: command run_orvalt missing required key nothing" },
        { [&] { args.record("prompt", [](json::Value const&) -> int { throw orvalt::Error("missing field `id`"); }); },
            "invalid args `prompt` for command `run_orvalt`: missing field `id`" },
        { [&] { args.record("prompt", [&](json::Value const&) { return CommandArgs("inner", value).text("zz"); }); },
            "invalid args `zz` for command `inner`: command inner missing required key zz" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure_of(c.call), c.text);
    }
}

TEST(CommandArgs, ArgumentsThatAreNoObjectHaveNoKeys)
{
    // The array contains the very text that is asked for, so this also shows that elements are not
    // taken for keys.
    json::Value array = json::Value::array({ "atom" });
    CommandArgs args("save_local_atom", array);
    EXPECT_EQ(failure_of([&] { args.required("atom"); }),
        "invalid args `atom` for command `save_local_atom`: command save_local_atom missing required key atom");
    // The constructor takes the command before the key, while the text names the key first.
    EXPECT_EQ(InvalidArgs("cmd", "k", "why").what(), std::string("invalid args `k` for command `cmd`: why"));
}
