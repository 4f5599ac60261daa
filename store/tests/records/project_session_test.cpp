/*
 * Compares the JSON of project and session records with literal text, so key order, null for unset
 * fields, quoting and number form are all pinned. Each test starts from a record holding little
 * more than its required fields and sets further ones on top. Two ways of writing have to agree
 * byte for byte: to_json, and to_json_value passed through write_compact. The list writers must
 * give the same text as the single records, joined by commas inside brackets.
 */
#include <cfloat>
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvalt/records/project.hpp"
#include "orvalt/records/session.hpp"

using namespace orvalt;
using testing::HasSubstr;

namespace {

Project bare_project()
{
    return Project {
        .id = "p-1",
        .title = "Orvalt \"core\"",
        .slug = "orvalt-core",
        .created_at = "2025-03-04T05:06:07.120+00:00",
        .updated_at = "2025-03-04T05:06:07+00:00",
        .session_count = 0,
    };
}

Session bare_session()
{
    return Session {
        .id = "7c9e6679-7425-40de-944b-e07fc1f90ae7",
        .project_id = "p-1",
        .started_at = "2025-03-04T05:06:07.123456700+00:00",
    };
}

// Cuts the written cost out of a whole session text: what stands between the totalCostUsd key and
// the attachments key. This depends on attachments being written directly after the cost, so a key
// placed between them would end up in the result.
std::string cost_text(std::optional<double> cost)
{
    auto session = bare_session();
    session.total_cost_usd = cost;
    auto const text = session.to_json();
    // The 15 is the length of the key as written: 12 letters, two quotes and the colon.
    auto const start = text.find("\"totalCostUsd\":") + 15;
    return text.substr(start, text.find(",\"attachments\"") - start);
}

}

TEST(ProjectJson, AbsentFieldsAreNullAndStoredTimesPassUnchanged)
{
    EXPECT_EQ(bare_project().to_json(),
        R"({"id":"p-1","title":"Orvalt \"core\"","slug":"orvalt-core","description":null,"workingDir":null,)"
        R"("color":null,"tirvexRef":null,"createdAt":"2025-03-04T05:06:07.120+00:00",)"
        R"("updatedAt":"2025-03-04T05:06:07+00:00","sessionCount":0})");
}

TEST(ProjectJson, EveryFieldSet)
{
    auto project = bare_project();
    project.description = "line one\nline two";
    project.working_dir = "C:\\work\\orvalt";
    project.color = "#ff8800";
    project.tirvex_ref = ".tirvex/system.graph.json";
    // The largest 64-bit count must keep all its digits. Sent through a double it would round up
    // to 18446744073709551616.
    project.session_count = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(project.to_json(),
        R"({"id":"p-1","title":"Orvalt \"core\"","slug":"orvalt-core","description":"line one\nline two",)"
        R"("workingDir":"C:\\work\\orvalt","color":"#ff8800","tirvexRef":".tirvex/system.graph.json",)"
        R"("createdAt":"2025-03-04T05:06:07.120+00:00","updatedAt":"2025-03-04T05:06:07+00:00",)"
        R"("sessionCount":18446744073709551615})");
    // Checked here because this record has each optional field set as well as text that needs
    // escapes.
    EXPECT_EQ(json::write_compact(project.to_json_value()), project.to_json());
    EXPECT_EQ(projects_to_json({ bare_project(), project }), "[" + bare_project().to_json() + "," + project.to_json() + "]");
    EXPECT_EQ(projects_to_json({}), "[]");
}

TEST(SessionJson, AbsentFieldsAreNullAndAttachmentsAnEmptyArray)
{
    EXPECT_EQ(bare_session().to_json(),
        R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","projectId":"p-1",)"
        R"("startedAt":"2025-03-04T05:06:07.123456700+00:00","command":null,"title":null,"workingDir":null,)"
        R"("atomCount":0,"inputTokens":0,"outputTokens":0,"cacheReadTokens":0,"cacheWriteTokens":0,)"
        R"("totalCostUsd":null,"attachments":[]})");
}

TEST(SessionJson, EveryFieldSet)
{
    auto session = bare_session();
    session.command = "fix the \"build\"";
    session.title = "Build";
    session.working_dir = "/home/me/repo";
    session.atom_count = 12;
    session.input_tokens = 3;
    session.output_tokens = 4567;
    session.cache_read_tokens = 89012;
    session.cache_write_tokens = 345;
    session.total_cost_usd = 0.1234;
    session.attachments = { "shot.png", "notes \"v2\".md" };
    EXPECT_EQ(session.to_json(),
        R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","projectId":"p-1",)"
        R"("startedAt":"2025-03-04T05:06:07.123456700+00:00","command":"fix the \"build\"","title":"Build",)"
        R"("workingDir":"/home/me/repo","atomCount":12,"inputTokens":3,"outputTokens":4567,)"
        R"("cacheReadTokens":89012,"cacheWriteTokens":345,"totalCostUsd":0.1234,)"
        R"("attachments":["shot.png","notes \"v2\".md"]})");
    EXPECT_EQ(json::write_compact(session.to_json_value()), session.to_json());
    EXPECT_EQ(sessions_to_json({ session }), "[" + session.to_json() + "]");
}

TEST(SessionJson, CostIsTheShortestRoundTripFormOrNull)
{
    struct Case {
        std::optional<double> cost;
        std::string_view written;
    };
    // Whole costs keep ".0", and 0.30000000000000004 needs all 17 digits to read back as the same
    // double, while 0.1 needs one. JSON has no form for NaN or the infinities, so they give the
    // same null as an absent cost.
    Case const cases[] = {
        { std::nullopt, "null" },
        { 2.0, "2.0" },
        { 0.0, "0.0" },
        { 0.1, "0.1" },
        { 0.30000000000000004, "0.30000000000000004" },
        { 1.5e-7, "1.5e-7" },
        { 1e17, "1e17" },
        { std::nan(""), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(cost_text(c.cost), c.written);
    }
}

TEST(SessionJson, NonFiniteCostIsNullInTheValueFormToo)
{
    auto session = bare_session();
    session.total_cost_usd = std::nan("");
    // The comma in the expected piece shows that null is the whole value and that the next key
    // follows it.
    EXPECT_THAT(json::write_compact(session.to_json_value()), HasSubstr(R"("totalCostUsd":null,)"));
}
