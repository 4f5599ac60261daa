/*
 * Pins the JSON text of Settings in both directions: the compact form from to_json, the indented
 * form from to_file_text, and what from_file_text takes or refuses. Two constants hold the exact
 * default texts, and refusal flattens a thrown Error into one string, so that the tables of bad
 * input can check the outer message and its cause together. Accepted input is compared as whole
 * Settings objects, which also catches a field that changed by accident. The tests share no
 * changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include "orvalt/core/command_args.hpp"
#include "orvalt/settings/settings.hpp"
#include "test_support.hpp"

using orvalt::Error;
using orvalt::settings::Profile;
using orvalt::settings::Settings;
using testkit::cause_message;

namespace {

// The adjacent raw literals join into one string without spaces or line breaks. Key order is part
// of the expected text, so a new field or a changed default has to be entered here and in
// DEFAULT_FILE at the same position.
constexpr std::string_view DEFAULT_COMPACT = R"({"profiles":[],"dbPath":null,"notificationsEnabled":false,)"
                                             R"("defaultProfileIndex":0,"exportDir":null,"diffAlwaysOpen":false,)"
                                             R"("lastWorkingDir":null,"veltisEnabled":false,)"
                                             R"("veltisUrl":"https://localhost:7151/","veltisTimeoutSecs":3,)"
                                             R"("models":{"opus":"claude-opus-4-8","fable":"claude-fable-5"}})";

// Indents by two spaces and ends at the closing brace with no line break after it; the comparison
// is exact, so a trailing newline would fail it.
constexpr std::string_view DEFAULT_FILE = R"({
  "profiles": [],
  "dbPath": null,
  "notificationsEnabled": false,
  "defaultProfileIndex": 0,
  "exportDir": null,
  "diffAlwaysOpen": false,
  "lastWorkingDir": null,
  "veltisEnabled": false,
  "veltisUrl": "https://localhost:7151/",
  "veltisTimeoutSecs": 3,
  "models": {
    "opus": "claude-opus-4-8",
    "fable": "claude-fable-5"
  }
})";

// What from_file_text refused with, as "outer | cause".
std::string refusal(std::string_view text)
{
    try {
        // The parsed value is dropped because only the outcome counts. An exception that is not an
        // orvalt::Error passes through and fails the calling test.
        Settings::from_file_text(text);
    } catch (Error const& error) {
        return error.message() + " | " + cause_message(error);
    }
    // Cannot match the "parsing settings.json | " prefix the callers look for, so text that is
    // wrongly accepted shows up as a mismatch.
    return "accepted";
}

}

TEST(SettingsJson, DefaultsHaveFixedTexts)
{
    auto defaults = Settings::defaults();
    EXPECT_EQ(defaults.to_json(), DEFAULT_COMPACT);
    EXPECT_EQ(defaults.to_file_text(), DEFAULT_FILE);
    // The list of profiles is the one top-level key a file must have; the rest fall back to their
    // defaults when absent.
    EXPECT_EQ(Settings::from_file_text(R"({"profiles":[]})"), defaults);
    EXPECT_EQ(Settings::from_file_text(DEFAULT_FILE), defaults);
}

TEST(SettingsJson, FileFormWritesEveryFieldAndAnInlinePromptOnlyWhereOneIsLeft)
{
    auto settings = Settings::defaults();
    // Picks characters that need care in JSON: the quotes and the backslash must be escaped, while
    // the non-ASCII letters are written as they are.
    settings.profiles.push_back({ .label = "Ünïcode \"q\"", .binary = "/opt/claude\\bin", .config_dir = "/c", .language = std::nullopt, .system_prompt = "not moved yet" });
    settings.profiles.push_back({ .label = "plain", .binary = "/b" });
    // This is 2^64 - 1, the largest unsigned 64-bit value. A detour through a double would round
    // it, so the exact digits below show that it stays an integer.
    settings.default_profile_index = 18446744073709551615u;
    settings.veltis_enabled = true;
    settings.last_working_dir = "/w\n";

    auto text = settings.to_file_text();
    // Absent optional texts are written as null, as with configDir in the second profile, but an
    // absent systemPrompt leaves out its key altogether.
    EXPECT_EQ(text, "{\n"
                    "  \"profiles\": [\n"
                    "    {\n"
                    "      \"label\": \"Ünïcode \\\"q\\\"\",\n"
                    "      \"binary\": \"/opt/claude\\\\bin\",\n"
                    "      \"configDir\": \"/c\",\n"
                    "      \"language\": null,\n"
                    "      \"systemPrompt\": \"not moved yet\"\n"
                    "    },\n"
                    "    {\n"
                    "      \"label\": \"plain\",\n"
                    "      \"binary\": \"/b\",\n"
                    "      \"configDir\": null,\n"
                    "      \"language\": null\n"
                    "    }\n"
                    "  ],\n"
                    "  \"dbPath\": null,\n"
                    "  \"notificationsEnabled\": false,\n"
                    "  \"defaultProfileIndex\": 18446744073709551615,\n"
                    "  \"exportDir\": null,\n"
                    "  \"diffAlwaysOpen\": false,\n"
                    "  \"lastWorkingDir\": \"/w\\n\",\n"
                    "  \"veltisEnabled\": true,\n"
                    "  \"veltisUrl\": \"https://localhost:7151/\",\n"
                    "  \"veltisTimeoutSecs\": 3,\n"
                    "  \"models\": {\n"
                    "    \"opus\": \"claude-opus-4-8\",\n"
                    "    \"fable\": \"claude-fable-5\"\n"
                    "  }\n"
                    "}");
    EXPECT_EQ(Settings::from_file_text(text), settings);
    // The compact form takes the other way in: json::read yields a parsed value and from_json
    // converts it, whereas from_file_text starts from raw text.
    EXPECT_EQ(Settings::from_json(*orvalt::json::read(settings.to_json()).value), settings);
}

TEST(SettingsJson, ReaderRefusesMalformedText)
{
    struct Case {
        std::string_view text;
        std::string_view cause; // empty: any cause
    };
    // Beyond empty input, the table covers a byte order mark, text after the closing brace (a
    // vertical tab is not JSON whitespace), repeated keys at the top level, in a profile and in
    // models, and missing keys. "Profiles" counts as an unknown key because names are
    // case-sensitive, so the cause is the missing lower-case one.
    Case const cases[] = {
        { "", "" },
        { "   \n", "" },
        { "{}", "missing field `profiles`" },
        { "\xEF\xBB\xBF{\"profiles\":[]}", "" },
        { "{\"profiles\":[]} x", "" },
        { "{\"profiles\":[]}\v", "" },
        { "{\"profiles\":[]}{}", "" },
        { "{\"profiles\":[],\"profiles\":[]}", "duplicate field `profiles`" },
        { "{\"profiles\":[{\"label\":\"a\",\"label\":\"b\",\"binary\":\"c\"}]}", "duplicate field `label`" },
        { "{\"profiles\":[],\"models\":{\"opus\":\"a\",\"opus\":\"b\"}}", "duplicate field `opus`" },
        { "{\"profiles\":[{\"binary\":\"c\"}]}", "missing field `label`" },
        { "{\"profiles\":[{\"label\":\"a\"}]}", "missing field `binary`" },
        { "{\"Profiles\":[]}", "missing field `profiles`" },
        { "[]", "" },
        { "null", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto answer = refusal(c.text);
        // The prefix "parsing settings.json | " is 24 characters long, so whatever follows
        // position 24 is the text of the cause.
        EXPECT_EQ(answer.substr(0, 24), "parsing settings.json | ");
        if (!c.cause.empty()) {
            EXPECT_EQ(answer.substr(24), c.cause);
        }
    }
}

TEST(SettingsJson, ReaderRefusesValuesOfTheWrongKind)
{
    // Each entry is the inside of an object. An index must be written as a plain integer: 3.0 and
    // 1e1 are refused although their values are whole, and 18446744073709551616 is 2^64, one more
    // than fits. Null is refused for switches, the URL, the timeout and the models, unlike for the
    // optional texts.
    std::string_view const members[] = {
        R"("profiles":null)",
        R"("profiles":{})",
        R"("profiles":["claude"])",
        R"("profiles":[{"label":5,"binary":"b"}])",
        R"("profiles":[{"label":null,"binary":"b"}])",
        R"("profiles":[{"label":"a","binary":"b","configDir":7}])",
        R"("profiles":[{"label":"a","binary":"b","systemPrompt":false}])",
        R"("profiles":[],"notificationsEnabled":null)",
        R"("profiles":[],"diffAlwaysOpen":"true")",
        R"("profiles":[],"veltisEnabled":1)",
        R"("profiles":[],"veltisUrl":null)",
        R"("profiles":[],"dbPath":1)",
        R"("profiles":[],"models":null)",
        R"("profiles":[],"models":{"opus":null})",
        R"("profiles":[],"models":[])",
        R"("profiles":[],"defaultProfileIndex":3.0)",
        R"("profiles":[],"defaultProfileIndex":1e1)",
        R"("profiles":[],"defaultProfileIndex":-1)",
        R"("profiles":[],"defaultProfileIndex":"3")",
        R"("profiles":[],"defaultProfileIndex":18446744073709551616)",
        R"("profiles":[],"veltisTimeoutSecs":null)",
    };
    for (auto member : members) {
        auto text = "{" + std::string(member) + "}";
        SCOPED_TRACE(text);
        auto answer = refusal(text);
        EXPECT_EQ(answer.substr(0, 24), "parsing settings.json | ");
        EXPECT_GT(answer.size(), 24u); // the reader says why
    }
}

TEST(SettingsJson, ReaderAcceptsNullOptionalTextsAndSkipsUnknownKeys)
{
    // The trailing space, tab, CR and LF are all JSON whitespace and therefore allowed, in
    // contrast to the vertical tab refused above.
    auto settings = Settings::from_file_text(
        "{\"future\":{\"x\":[1,2]},\"profiles\":[{\"label\":\"a\",\"binary\":\"b\",\"configDir\":null,"
        "\"language\":null,\"systemPrompt\":null,\"colour\":\"red\"}],"
        "\"dbPath\":null,\"exportDir\":null,\"lastWorkingDir\":null,\"veltisTimeoutSecs\":0,"
        "\"defaultProfileIndex\":18446744073709551615,\"models\":{\"fable\":\"f\"}} \t\r\n");
    // Starting from the defaults proves that null and absent fields leave them alone. A partial
    // models object works the same way: only fable changes and opus keeps its default.
    auto expected = Settings::defaults();
    expected.profiles.push_back({ .label = "a", .binary = "b" });
    expected.veltis_timeout_secs = 0;
    expected.default_profile_index = 18446744073709551615u;
    expected.models.fable = "f";
    EXPECT_EQ(settings, expected);
    // Unknown keys are dropped on reading, so saving the settings again loses them.
    EXPECT_EQ(settings.to_json().find("future"), std::string::npos);
    EXPECT_EQ(settings.to_json().find("colour"), std::string::npos);
}

TEST(SettingsJson, ReaderKeepsInlinePrompt)
{
    // In the raw literal \n is a JSON escape that the reader turns into a line break. The leading
    // space and that final break must survive, so the prompt may not be trimmed.
    auto settings = Settings::from_file_text(R"({"profiles":[{"label":"a","binary":"b","systemPrompt":" Be brief.\n"}]})");
    // ASSERT stops the test here, since indexing an empty list below would be undefined.
    ASSERT_EQ(settings.profiles.size(), 1u);
    EXPECT_EQ(settings.profiles[0].system_prompt, " Be brief.\n");
}
