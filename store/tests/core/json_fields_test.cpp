/*
 * Tests FieldReader, which reads typed fields from a JSON object and leaves the wording of
 * failures to a FieldErrors given by the caller. TestErrors supplies short wordings, failure_of
 * turns the thrown Error into text, and tables or direct checks compare the results. The readers
 * differ in the NullRequired setting, which decides how a required field holding null is reported.
 */
#include <functional>

#include <gtest/gtest.h>

#include "orvalt/core/error.hpp"
#include "orvalt/core/json_fields.hpp"

namespace orvalt::json {
namespace {

// A wording that shows which call failed on which key.
class TestErrors final : public FieldErrors {
public:
    [[noreturn]] void missing(std::string_view key) const override { throw Error("missing " + std::string(key)); }
    // Both overrides must leave by throwing, since they are declared noreturn. The reason comes
    // from the shared helper, so the tests also fix its wording, with the key put in front.
    [[noreturn]] void invalid_type(std::string_view key, Value const& found, std::string_view expected) const override
    {
        throw Error(std::string(key) + ": " + invalid_type_reason(found, expected));
    }
};

// Returns the message of the Error that was thrown. A read that succeeds yields "no failure",
// which matches no expected text in these tests.
std::string failure_of(auto&& read)
{
    try {
        read();
    } catch (Error const& e) {
        return e.what();
    }
    return "no failure";
}

TEST(FieldReader, FailuresNameTheFieldInTheCallersWords)
{
    TestErrors const errors;
    Value const object = Value::parse(R"({"text":"t","number":1,"null":null,"list":["a",2],"flag":true})");
    // Both readers look at the same object, so the differing answers for the field "null" come
    // from the last argument alone.
    FieldReader strict(object, errors, NullRequired::IsWrongKind);
    FieldReader lenient(object, errors, NullRequired::IsMissing);

    struct Case {
        std::function<void()> read;
        std::string_view failure;
    };
    // For the list ["a",2] the failure speaks of the number found and the string expected, as the
    // fault lies in an element. For a text in place of a list it names the array as the expected
    // kind.
    Case const cases[] {
        { [&] { (void)strict.text("absent"); }, "missing absent" },
        { [&] { (void)strict.text("number"); }, "number: invalid type: found a number, expected a string" },
        // A null required field is a wrong kind for one family of records
        // and a missing field for another.
        { [&] { (void)strict.text("null"); }, "null: invalid type: found null, expected a string" },
        { [&] { (void)lenient.text("null"); }, "missing null" },
        { [&] { (void)strict.texts("list"); }, "list: invalid type: found a number, expected a string" },
        { [&] { (void)strict.texts("text"); }, "text: invalid type: found a string, expected an array of strings" },
        { [&] { (void)strict.array("flag"); }, "flag: invalid type: found a boolean, expected an array" },
        { [&] { (void)strict.optional_flag("text"); }, "text: invalid type: found a string, expected a boolean" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.failure);
        EXPECT_EQ(failure_of(c.read), c.failure);
    }
}

TEST(FieldReader, NullAndAbsentOptionalFieldsAreNoValue)
{
    TestErrors const errors;
    Value const object = Value::parse(R"({"text":"t","null":null,"flag":false})");
    FieldReader fields(object, errors, NullRequired::IsWrongKind);
    EXPECT_EQ(fields.optional_text("text"), "t");
    EXPECT_EQ(fields.optional_text("null"), std::nullopt);
    EXPECT_EQ(fields.optional_text("absent"), std::nullopt);
    // A flag that is false is still a value and must not be mistaken for an absent one.
    EXPECT_EQ(fields.optional_flag("flag"), false);

    // Anything that is not an object reads as an object with no keys.
    Value const list = Value::array({ "text" });
    // The list holds the string "text", yet asking for the key "text" finds nothing: the optional
    // read is empty and the required one reports a missing field, not a wrong kind.
    FieldReader none(list, errors, NullRequired::IsWrongKind);
    EXPECT_EQ(none.optional_text("text"), std::nullopt);
    EXPECT_EQ(failure_of([&] { (void)none.text("text"); }), "missing text");
}

}
}
