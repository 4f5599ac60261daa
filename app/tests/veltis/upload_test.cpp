#include <fstream>
#include <iterator>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/core/error.hpp"
#include "orvalt/storage/atom_store.hpp"
#include "orvalt/storage/project_store.hpp"
#include "orvalt/veltis/pending_queue.hpp"
#include "orvalt/veltis/upload.hpp"
#include "testkit/atoms.hpp"
#include "testkit/fake_context_service.hpp"
#include "testkit/files.hpp"
#include "testkit/temp_home.hpp"
#include "testkit/recording_emitter.hpp"
#include "veltis_test_support.hpp"

using namespace orvalt;
using namespace orvalt::veltis;
using testkit::FakeContextService;
using testkit::ScriptedAnswer;
using testkit::read_file;
using testkit::at;

namespace {

Atom atom(AtomType type, std::string content, std::optional<std::string> path, std::string const& time, Uuid session = {})
{
    auto made = testkit::make_atom(session, std::move(content), at(time));
    made.atom_type = type;
    made.file_path = std::move(path);
    return made;
}

}

TEST(AtomToDto, SendsOnlyTheKindsTheServiceTakes)
{
    struct Case {
        AtomType type;
        char const* content;
        std::optional<std::string> sent_as;
    };
    Case const cases[] = {
        { AtomType::FileTouch, "src/a.cpp", "FILE_TOUCH" },
        { AtomType::Diff, "{}", "DIFF" },
        { AtomType::Error, "boom", "ERROR" },
        { AtomType::UserReply, "yes", "USER_REPLY" },
        { AtomType::AgentNote, "Here is my PLAN: do it", "PLAN_PROPOSAL" },
        { AtomType::AgentNote, "PLAN:", "PLAN_PROPOSAL" },
        { AtomType::AgentNote, "plan: lower case", std::nullopt },
        { AtomType::AgentNote, "PLAN without colon", std::nullopt },
        { AtomType::AgentNote, "just talking", std::nullopt },
        { AtomType::ToolUse, "PLAN: in a tool", std::nullopt },
        { AtomType::OrvaltEvent, "PLAN\nPLAN: x", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        auto dto = atom_to_dto(atom(c.type, c.content, "f", "2025-01-02T03:04:05Z"));
        ASSERT_EQ(dto.has_value(), c.sent_as.has_value());
        if (dto) {
            EXPECT_EQ(dto->type, *c.sent_as);
            EXPECT_EQ(dto->content, c.content);
            EXPECT_EQ(dto->file_path, "f");
            EXPECT_EQ(dto->occurred_at, at("2025-01-02T03:04:05Z"));
        }
    }
}

TEST(SessionProcessRequest, IsCompactWithKeysInOrderAndTimesInTheirShortestForm)
{
    SessionProcessRequest request { "slug \"q\"", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", at("2025-03-04T05:06:07Z"),
        at("2025-03-04T05:06:07.120+00:00"),
        {
            { "FILE_TOUCH", "a\nb", "src/\xC3\xA9.cpp", at("2025-03-04T05:06:07.123456Z") },
            { "ERROR", "", std::nullopt, at("2025-03-04T07:06:07.1234567+02:00") },
        } };
    // clang-format off
    EXPECT_EQ(request.to_json(),
        R"({"projectSlug":"slug \"q\"","orvaltSessionId":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",)"
        R"("startedAt":"2025-03-04T05:06:07Z","closedAt":"2025-03-04T05:06:07.120Z","atoms":[)"
        R"({"type":"FILE_TOUCH","content":"a\nb","filePath":"src/)" "\xC3\xA9" R"(.cpp","occurredAt":"2025-03-04T05:06:07.123456Z"},)"
        R"({"type":"ERROR","content":"","filePath":null,"occurredAt":"2025-03-04T05:06:07.123456700Z"}]})");
    // clang-format on

    request.atoms.clear();
    EXPECT_EQ(request.to_json(),
        R"({"projectSlug":"slug \"q\"","orvaltSessionId":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",)"
        R"("startedAt":"2025-03-04T05:06:07Z","closedAt":"2025-03-04T05:06:07.120Z","atoms":[]})");
}

TEST(PendingEntry, ReadsBackWhatItWritesAndRefusesBadEntries)
{
    PendingEntry entry { { "s", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", at("2025-03-04T05:06:07Z"), at("2025-03-04T06:00:00Z"),
                             { { "DIFF", "d", "p", at("2025-03-04T05:30:00.5Z") } } },
        3, at("2025-03-05T00:00:00.000000001Z") };
    auto text = entry.to_json();
    EXPECT_EQ(text, R"({"body":)" + entry.body.to_json() + R"(,"attempts":3,"first_failed_at":"2025-03-05T00:00:00.000000001Z"})");
    EXPECT_EQ(PendingEntry::from_json_text(text), entry);

    std::string const body = entry.body.to_json();
    std::string const bad[] = {
        R"({"body":)" + body + R"(,"attempts":3.0,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"body":)" + body + R"(,"attempts":-1,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"body":)" + body + R"(,"attempts":4294967296,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"body":)" + body + R"(,"attempts":3})",
        R"({"body":)" + body + R"(,"attempts":3,"first_failed_at":"yesterday"})",
        R"({"body":)" + body + R"(,"attempts":3,"attempts":3,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"attempts":3,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"body":{"projectSlug":"s","orvaltSessionId":"x","startedAt":"2025-03-04T05:06:07Z","atoms":[]},"attempts":1,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"body":{"projectSlug":"s","projectSlug":"s","orvaltSessionId":"x","startedAt":"2025-03-04T05:06:07Z","closedAt":"2025-03-04T05:06:07Z","atoms":[]},"attempts":1,"first_failed_at":"2025-03-05T00:00:00Z"})",
        R"({"body":{"projectSlug":"s","orvaltSessionId":"x","startedAt":"2025-03-04T05:06:07Z","closedAt":"2025-03-04T05:06:07Z","atoms":[{"type":"DIFF","content":"d"}]},"attempts":1,"first_failed_at":"2025-03-05T00:00:00Z"})",
        "not json",
    };
    for (auto const& bad_text : bad) {
        SCOPED_TRACE(bad_text);
        EXPECT_THROW(PendingEntry::from_json_text(bad_text), Error);
    }
}

class UploadSession : public testing::Test {
protected:
    void SetUp() override { testkit::clear_proxies(m_environment); }

    void run_upload(std::string const& session_id, VeltisTarget target)
    {
        boost::asio::co_spawn(runtime.worker(),
            upload_session_task(runtime::AppHandle(runtime, emitter), session_id, std::move(target), m_started, m_closed),
            boost::asio::use_future)
            .get();
    }

    std::string expected_body(std::string const& session_id, std::string const& atoms) const
    {
        return R"({"projectSlug":"proj","orvaltSessionId":")" + session_id
            + R"(","startedAt":"2025-06-01T10:00:00Z","closedAt":"2025-06-01T10:05:00.250Z","atoms":)" + atoms + "}";
    }

    testkit::TempHome m_home;
    testkit::ScopedEnv m_environment;
    std::unique_ptr<FakeContextService> m_service = FakeContextService::start();
    testkit::RecordingEmitter emitter;
    runtime::Runtime runtime;
    Instant m_started = at("2025-06-01T10:00:00Z");
    Instant m_closed = at("2025-06-01T10:05:00.25Z");
};

TEST_F(UploadSession, SendsEveryStoredAtomThatMapsOldestFirst)
{
    auto project = storage::create_project({ .title = "Proj" });
    auto session_id = Uuid::v4();
    auto store = storage::SessionStore::create({ .session_id = session_id, .project_id = project.id });
    store.add_atom(atom(AtomType::UserReply, "do it", std::nullopt, "2025-06-01T10:00:01Z", session_id));
    store.add_atom(atom(AtomType::ToolUse, "{\"name\":\"Edit\"}", std::nullopt, "2025-06-01T10:00:02Z", session_id));
    store.add_atom(atom(AtomType::AgentNote, "thinking", std::nullopt, "2025-06-01T10:00:03Z", session_id));
    store.add_atom(atom(AtomType::AgentNote, "Step one\nPLAN: edit", std::nullopt, "2025-06-01T10:00:04.5Z", session_id));
    store.add_atom(atom(AtomType::FileTouch, "src/a.cpp", "src/a.cpp", "2025-06-01T10:00:05.000001Z", session_id));
    store.add_atom(atom(AtomType::OrvaltEvent, "PLAN\n1. x", std::nullopt, "2025-06-01T10:00:06Z", session_id));
    store.add_atom(atom(AtomType::Error, "failed", std::nullopt, "2025-06-01T10:00:07Z", session_id));
    store.flush();

    auto text = session_id.to_string();
    run_upload(text, { m_service->base_url() + "//", "proj", 5 });

    auto requests = m_service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/session/process");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body,
        expected_body(text,
            R"([{"type":"USER_REPLY","content":"do it","filePath":null,"occurredAt":"2025-06-01T10:00:01Z"},)"
            R"({"type":"PLAN_PROPOSAL","content":"Step one\nPLAN: edit","filePath":null,"occurredAt":"2025-06-01T10:00:04.500Z"},)"
            R"({"type":"FILE_TOUCH","content":"src/a.cpp","filePath":"src/a.cpp","occurredAt":"2025-06-01T10:00:05.000001Z"},)"
            R"({"type":"ERROR","content":"failed","filePath":null,"occurredAt":"2025-06-01T10:00:07Z"}])"));
    EXPECT_FALSE(std::filesystem::exists(m_home.data_dir() / "veltis_pending"));
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(UploadSession, AFailedUploadIsQueuedWithOneAttempt)
{
    auto session = Uuid::v4().to_string();
    m_service->script("/session/process", ScriptedAnswer::with_status(500));
    auto before = now();
    run_upload(session, { m_service->base_url(), "proj", 5 });

    auto file = m_home.data_dir() / "veltis_pending" / (session + ".json");
    ASSERT_TRUE(std::filesystem::exists(file));
    auto entry = PendingEntry::from_json_text(read_file(file));
    EXPECT_EQ(entry.attempts, 1u);
    EXPECT_GE(entry.first_failed_at, before);
    EXPECT_EQ(entry.body.to_json(), m_service->requests().at(0).body);
    EXPECT_EQ(entry.body.to_json(), expected_body(session, "[]"));
    EXPECT_TRUE(emitter.events().empty());
}

TEST_F(UploadSession, AStoreThatCannotBeReadGivesAnEmptyUpload)
{
    // A folder where the database file must be: every open fails.
    std::filesystem::create_directories(m_home.data_dir() / "orvalt.db" / "obstacle");
    auto session = Uuid::v4().to_string();
    run_upload(session, { m_service->base_url(), "proj", 5 });
    ASSERT_EQ(m_service->requests().size(), 1u);
    EXPECT_EQ(m_service->requests()[0].body, expected_body(session, "[]"));
}

TEST_F(UploadSession, WithoutAHomeAFailedUploadIsLostQuietly)
{
    m_environment.set("HOME", std::nullopt);
    m_environment.set("USERPROFILE", std::nullopt);
    m_service->script("/session/process", ScriptedAnswer::with_status(503));
    run_upload(Uuid::v4().to_string(), { m_service->base_url(), "proj", 5 });
    EXPECT_EQ(m_service->requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(m_home.path()));
}

TEST_F(UploadSession, StartedDetachedItStillArrives)
{
    auto session = Uuid::v4().to_string();
    {
        // The runtime's end joins its pools, and so waits for the task.
        runtime::Runtime local;
        start_upload_session_task(runtime::AppHandle(local, emitter), session, { m_service->base_url(), "proj", 5 }, m_started, m_closed);
    }
    ASSERT_EQ(m_service->requests().size(), 1u);
    EXPECT_EQ(m_service->requests()[0].body, expected_body(session, "[]"));
}
