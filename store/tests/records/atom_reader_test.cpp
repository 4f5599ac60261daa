/*
 * Feeds Atom::from_json with JSON that differs from one valid object in a single respect, and
 * checks either the fields read or the error text. The object comes from user_reply; with replaces
 * or adds a key and without removes some, each on a fresh copy, so the tests cannot affect one
 * another. Failures pass through read_error, which turns the thrown Error into its message.
 * Together the cases fix the order of checks: a bad value is reported before a missing key, and
 * missing keys follow field order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvalt/records/atom.hpp"
#include "orvalt/core/error.hpp"
#include "record_test_support.hpp"

using namespace orvalt;
using orvalt::test::march_fourth;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// A valid atom object as the web interface sends one.
json::Value user_reply()
{
    return {
        { "id", std::string(test::ATOM_ID) },
        { "atomType", "UserReply" },
        { "filePath", nullptr },
        { "fileType", nullptr },
        { "action", nullptr },
        { "content", "yes, go on" },
        { "collapsed", false },
        { "source", "Stdout" },
        { "receivedAt", "2025-03-04T05:06:07.123456789Z" },
        { "sessionId", std::string(test::SESSION_ID) },
    };
}

// Assigning through the index replaces an existing key and adds an unknown one, so it serves both
// for bad values and for extra keys.
json::Value with(std::string_view key, json::Value value)
{
    auto object = user_reply();
    object[std::string(key)] = std::move(value);
    return object;
}

json::Value without(std::initializer_list<std::string_view> keys)
{
    auto object = user_reply();
    for (auto key : keys)
        object.erase(std::string(key));
    return object;
}

// Only Error is caught; an exception of another type escapes and fails the test. The text for a
// successful read stands in for a message, so tests can compare against it to show that a value
// was refused.
std::string read_error(json::Value const& value)
{
    try {
        Atom::from_json(value);
    } catch (Error const& e) {
        return e.what();
    }
    return "(read succeeded)";
}

}

TEST(AtomReader, ReadsWhatTheWriterWrote)
{
    auto const atom = Atom::from_json(user_reply());
    EXPECT_EQ(atom.id.to_string(), test::ATOM_ID);
    EXPECT_EQ(atom.atom_type, AtomType::UserReply);
    // A null in the JSON reads as an empty optional, the same as a key that is left out.
    EXPECT_FALSE(atom.file_path);
    EXPECT_FALSE(atom.file_type);
    EXPECT_FALSE(atom.action);
    EXPECT_EQ(atom.content, "yes, go on");
    EXPECT_FALSE(atom.collapsed);
    EXPECT_EQ(atom.source, AtomSource::Stdout);
    EXPECT_EQ(atom.received_at, march_fourth(123'456'789));
    EXPECT_EQ(atom.session_id.to_string(), test::SESSION_ID);

    // A full round trip keeps the nanoseconds and every field.
    auto const again = Atom::from_json(json::Value::parse(atom.to_json()));
    EXPECT_EQ(again, atom);
    // Comparing the texts as well catches a difference in writing that equality of the two atoms
    // would not show.
    EXPECT_EQ(again.to_json(), atom.to_json());
}

TEST(AtomReader, AcceptsEveryStandardUuidFormAndWritesItCanonical)
{
    // Four spellings of the same id as ATOM_ID. The session id is given these texts too, so it is
    // also compared with ATOM_ID and not with SESSION_ID.
    for (auto text : {
             "0F8FAD5B-D9CB-469F-A165-70867728950E",
             "0f8fad5bd9cb469fa16570867728950e",
             "{0f8fad5b-d9cb-469f-a165-70867728950e}",
             "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Atom::from_json(with("id", text)).id.to_string(), test::ATOM_ID);
        EXPECT_EQ(Atom::from_json(with("sessionId", text)).session_id.to_string(), test::ATOM_ID);
    }
}

TEST(AtomReader, ConvertsAnyOffsetToUtc)
{
    // 07:06:07 at two hours ahead of UTC is 05:06:07 UTC. The offset is not kept: the atom is
    // written back with `Z`.
    auto const atom = Atom::from_json(with("receivedAt", "2025-03-04T07:06:07+02:00"));
    EXPECT_EQ(atom.received_at, march_fourth());
    EXPECT_THAT(atom.to_json(), HasSubstr(R"("receivedAt":"2025-03-04T05:06:07Z")"));
}

TEST(AtomReader, VariantsAreTheirExactTextOrASingleKeyObject)
{
    EXPECT_EQ(Atom::from_json(with("fileType", "Code")).file_type, FileType::Code);
    // The object form names the variant by its key and must carry null as the value.
    EXPECT_EQ(Atom::from_json(with("fileType", { { "Code", nullptr } })).file_type, FileType::Code);
    EXPECT_EQ(Atom::from_json(with("atomType", { { "Diff", nullptr } })).atom_type, AtomType::Diff);
    EXPECT_EQ(Atom::from_json(with("action", "Delete")).action, FileAction::Delete);
    EXPECT_FALSE(Atom::from_json(without({ "fileType", "action", "filePath" })).file_type);
    // An empty path is a present value and must not turn into an absent one.
    EXPECT_EQ(Atom::from_json(with("filePath", "")).file_path, "");

    EXPECT_EQ(read_error(with("fileType", "code")),
        "unknown variant `code`, expected one of `Code`, `Config`, `Markup`, `Style`, `Build`, `Data`, `Other`");
    // In turn: no key, a value other than null, two keys, the wrong case, an array and a number.
    // The object form is as strict as the text form.
    json::Value const refused[] = {
        json::Value::object(),
        { { "Code", 1 } },
        { { "Code", nullptr }, { "Data", nullptr } },
        { { "code", nullptr } },
        json::Value::array({ "Code" }),
        7,
    };
    for (auto const& value : refused) {
        SCOPED_TRACE(value.dump());
        EXPECT_NE(read_error(with("fileType", value)), "(read succeeded)");
        EXPECT_NE(read_error(with("source", value)), "(read succeeded)");
    }
}

TEST(AtomReader, SkipsUnknownKeysAndAcceptsEmptyContent)
{
    auto object = with("content", "");
    // Keys are case-sensitive: `ID` counts as unknown, so its unusable value is never parsed and
    // `id` keeps its own.
    object["ID"] = "not an id";
    object["extra"] = { { "nested", { 1, 2 } } };
    auto const atom = Atom::from_json(object);
    EXPECT_EQ(atom.content, "");
    EXPECT_EQ(atom.id.to_string(), test::ATOM_ID);
}

TEST(AtomReader, RefusesValuesOfTheWrongKind)
{
    struct Case {
        std::string_view key;
        json::Value value;
        std::string_view message_start;
    };
    // Numbers do not pass for booleans, nor null for a required text. A time without an offset is
    // refused as well. The empty message starts leave the wording of time errors open: every text
    // starts with the empty one, so for those rows only the check against a successful read has
    // force.
    Case const cases[] = {
        { "collapsed", 0, "invalid type" },
        { "collapsed", 1, "invalid type" },
        { "collapsed", "true", "invalid type" },
        { "content", nullptr, "invalid type" },
        { "content", 5, "invalid type" },
        { "filePath", false, "invalid type" },
        { "id", nullptr, "invalid type" },
        { "id", "0f8fad5b-d9cb-469f-a165", "UUID parsing failed: " },
        { "sessionId", "zf8fad5b-d9cb-469f-a165-70867728950e", "UUID parsing failed: " },
        { "receivedAt", "yesterday", "" },
        { "receivedAt", "2025-03-04T05:06:07", "" },
        { "receivedAt", 1741064767, "invalid type" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        auto const message = read_error(with(c.key, c.value));
        EXPECT_NE(message, "(read succeeded)");
        EXPECT_THAT(message, StartsWith(std::string(c.message_start)));
    }
}

TEST(AtomReader, NamesTheFirstMissingKeyInFieldOrder)
{
    struct Case {
        std::initializer_list<std::string_view> removed;
        std::string_view message;
    };
    // The order inside a row has no effect. With `sessionId` and `receivedAt` both gone,
    // `receivedAt` is named because it comes first among the fields.
    Case const cases[] = {
        { { "collapsed" }, "missing field `collapsed`" },
        { { "collapsed", "content" }, "missing field `content`" },
        { { "sessionId", "receivedAt" }, "missing field `receivedAt`" },
        { { "source", "atomType" }, "missing field `atomType`" },
        { { "sessionId", "id" }, "missing field `id`" },
        { { "sessionId" }, "missing field `sessionId`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(read_error(without(c.removed)), c.message);
    }
    EXPECT_EQ(read_error(json::Value::object()), "missing field `id`");
}

TEST(AtomReader, ValueErrorsComeBeforeMissingKeys)
{
    auto object = without({ "id", "content" });
    // `id` stands before `collapsed` in field order and is missing, yet the bad value wins: values
    // are checked as they are met, and missing keys only after that.
    object["collapsed"] = "yes";
    EXPECT_THAT(read_error(object), StartsWith("invalid type"));
}

TEST(AtomReader, AcceptsTheTenValueArrayForm)
{
    // Values go by position, in the order in which the object form is written. Null and the
    // single-key form of a variant work here too.
    json::Value const array = { std::string(test::ATOM_ID), "Diff", "a.rs", { { "Code", nullptr } }, nullptr, "patch",
        true, "Stdout", "2025-03-04T05:06:07Z", std::string(test::SESSION_ID) };
    auto const atom = Atom::from_json(array);
    EXPECT_EQ(atom.atom_type, AtomType::Diff);
    EXPECT_EQ(atom.file_path, "a.rs");
    EXPECT_EQ(atom.file_type, FileType::Code);
    EXPECT_FALSE(atom.action);
    EXPECT_TRUE(atom.collapsed);

    auto short_array = array;
    // Index 9 is the last value, the session id. The length must be exactly ten: a missing value
    // is an error, and so is an extra one, even if it is null.
    short_array.erase(9);
    EXPECT_NE(read_error(short_array), "(read succeeded)");
    auto long_array = array;
    long_array.push_back(nullptr);
    EXPECT_NE(read_error(long_array), "(read succeeded)");
}

TEST(AtomReader, RefusesAnythingButAnObjectOrArray)
{
    for (auto const& value : { json::Value(nullptr), json::Value("atom"), json::Value(3), json::Value(true) }) {
        SCOPED_TRACE(value.dump());
        EXPECT_THAT(read_error(value), StartsWith("invalid type"));
    }
}
