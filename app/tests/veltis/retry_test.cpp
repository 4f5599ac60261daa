/*
 * Checks the pass that sends queued uploads again, with a temporary home, saved settings and a
 * fake service. A test queues entries, scripts the service's answers, runs a pass at a chosen
 * time, and then compares three things: the returned counts, the files left in the folder and the
 * requests received. An entry leaves the folder when it is delivered, too old, out of attempts or
 * broken; otherwise it stays, with a higher count if a send failed. The last tests run the
 * start-up task on a real runtime and check the one line it reports.
 */
#include <fstream>
#include <iterator>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/veltis/pending_queue.hpp"
#include "orvalt/veltis/retry.hpp"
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
using testkit::write_file;
using testkit::at;
namespace fs = std::filesystem;

namespace {

class RetryPending : public testing::Test {
protected:
    void SetUp() override
    {
        testkit::clear_proxies(m_environment);
        // The pass reads address and time-out from the saved settings, so they must be in place
        // before the first pass. Two seconds bound the cases without an answer.
        testkit::save_veltis_settings(m_service->base_url(), 2);
    }

    fs::path folder() const { return m_home.data_dir() / "veltis_pending"; }
    fs::path file_of(std::string const& id) const { return folder() / (id + ".json"); }

    // A queued upload, failed first at `first_failed_at`.
    std::string queue(std::uint32_t attempts, std::string const& first_failed_at)
    {
        // A new id for each call, because a second entry with the same id would replace the first.
        auto id = Uuid::v4().to_string();
        SessionProcessRequest request { "proj", id, at("2025-06-01T10:00:00Z"), at("2025-06-01T10:05:00Z"),
            { { "ERROR", "e", std::nullopt, at("2025-06-01T10:01:00Z") } } };
        // Uses the real writer, so these tests also show that the retry pass can read what the
        // queue writes.
        queue_pending_upload(request, attempts, at(first_failed_at));
        return id;
    }

    RetryCounts pass_at(std::string const& now_text)
    {
        auto pass_began = at(now_text);
        // Hands the pass a clock that stands still, so ages depend only on the texts in the test.
        // In the result the first number counts delivered entries and the second those given up.
        return retry_pending_pass([pass_began] { return pass_began; });
    }

    testkit::TempHome m_home;
    testkit::ScopedEnv m_environment;
    std::unique_ptr<FakeContextService> m_service = FakeContextService::start();
};

}

TEST_F(RetryPending, AnUploadTheServiceKeepsRefusingIsGivenUpAfterFiveSends)
{
    m_service->set_default(ScriptedAnswer::with_status(500));
    // The entry starts at one attempt, which stands for the upload that failed before it was
    // queued.
    auto id = queue(1, "2025-06-01T10:05:01Z");
    for (std::uint32_t expected : { 2u, 3u, 4u }) {
        // A failed send that leaves attempts over counts as neither sent nor given up.
        EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});
        auto entry = PendingEntry::from_json_text(read_file(file_of(id)));
        EXPECT_EQ(entry.attempts, expected);
        // The time of the first failure must survive the rewrite, or each failed pass would make
        // the entry young again and the age limit would never be reached.
        EXPECT_EQ(entry.first_failed_at, at("2025-06-01T10:05:01Z"));
    }
    // The count goes from 4 to 5 here, so the entry is still sent once more and then removed
    // instead of written back.
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), (RetryCounts { 0, 1 }));
    EXPECT_FALSE(fs::exists(file_of(id)));
    // Four sends by the passes and the one before queueing make five.
    EXPECT_EQ(m_service->requests_to("/session/process").size(), 4u);
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});
}

TEST_F(RetryPending, ADeliveredUploadIsRemovedAndItsBodyWrittenAfresh)
{
    auto id = Uuid::v4().to_string();
    // Another key order, other offsets and an unknown key: the body sent is
    // written again from the record.
    // clang-format off
    write_file(file_of(id),
        R"({"first_failed_at":"2025-06-01T12:05:01+02:00","attempts":2,"note":"x","body":{"atoms":[)"
        R"({"occurredAt":"2025-06-01T12:01:00.100+02:00","filePath":"a.c","content":"c","type":"DIFF"}],)"
        R"("closedAt":"2025-06-01T10:05:00.000Z","startedAt":"2025-06-01T10:00:00z","orvaltSessionId":")" + id
            + R"(","projectSlug":"proj"}})");
    // clang-format on
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), (RetryCounts { 1, 0 }));
    EXPECT_FALSE(fs::exists(file_of(id)));
    auto requests = m_service->requests_to("/session/process");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Times come out in UTC, so 12:01:00.100+02:00 turns into 10:01:00.100Z, and a fraction of
    // zero is dropped. The keys are in their fixed order, and "note" is gone.
    EXPECT_EQ(requests[0].body,
        R"({"projectSlug":"proj","orvaltSessionId":")" + id
            + R"(","startedAt":"2025-06-01T10:00:00Z","closedAt":"2025-06-01T10:05:00Z","atoms":[)"
              R"({"type":"DIFF","content":"c","filePath":"a.c","occurredAt":"2025-06-01T10:01:00.100Z"}]})");
}

TEST_F(RetryPending, AgeIsMeasuredInWholeSecondsFromTheOneReadingOfTheClock)
{
    struct Case {
        char const* first_failed_at;
        // False means that the entry is given up on its age alone, without a request.
        bool sent;
    };
    // The pass begins at 2025-06-16T00:00:00Z, 1,296,000 s after 2025-06-01.
    Case const cases[] = {
        { "2025-06-01T00:00:00Z", false },
        { "2025-06-01T00:00:00.999999999Z", true }, // 1,295,999.000000001 s
        { "2025-06-01T00:00:01Z", true },
        { "2025-06-15T23:59:59Z", true },
        { "2025-07-01T00:00:00Z", true }, // from the future: a negative age
        { "2025-05-01T00:00:00Z", false },
    };
    // Runs parallel to the cases, so that ids[i] belongs to cases[i].
    std::vector<std::string> ids;
    for (auto const& c : cases)
        ids.push_back(queue(1, c.first_failed_at));
    // The limit is 15 days, or 1,296,000 s, and an entry exactly that old is already given up. The
    // second case is a nanosecond over 1,295,999 s; cut to whole seconds it is below the limit and
    // is sent.
    EXPECT_EQ(pass_at("2025-06-16T00:00:00Z"), (RetryCounts { 4, 2 }));
    auto requests = m_service->requests_to("/session/process");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first_failed_at);
        // Delivered or given up, the file goes in both cases. Only the requests tell the two
        // apart.
        EXPECT_FALSE(fs::exists(file_of(ids[i])));
        // Looks for the id in the bodies, as the order in which a folder is read isn't fixed.
        bool was_sent = std::any_of(requests.begin(), requests.end(),
            [&](auto const& request) { return request.body.find(ids[i]) != std::string::npos; });
        EXPECT_EQ(was_sent, cases[i].sent);
    }
}

TEST_F(RetryPending, SkipsOtherNamesKeepsUnreadableFilesAndDropsBrokenOnes)
{
    auto id = queue(1, "2025-06-01T10:05:01Z");
    auto text = read_file(file_of(id));
    // These files hold a complete, valid entry, so only their names can keep them from being sent.
    // The ending has to be exactly ".json", in lower case.
    fs::rename(file_of(id), folder() / (id + ".JSON"));
    for (auto const& name : { id + ".json.bak", id + ".json.tmp-1234", id, std::string(".hidden") })
        write_file(folder() / name, text);
    auto invalid_utf8 = Uuid::v4().to_string();
    // Text that isn't valid UTF-8 counts as unreadable, not as broken, and its file is kept. The
    // one below can be read but doesn't parse, and is deleted.
    write_file(file_of(invalid_utf8), "{\"body\":\"\xFF\xFE\"}");
    auto broken = Uuid::v4().to_string();
    write_file(file_of(broken), "{\"body\":");
    fs::create_directories(folder() / "folder.json");

    // Dropping the broken file isn't counted as giving up an upload.
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});
    EXPECT_TRUE(m_service->requests().empty());
    EXPECT_FALSE(fs::exists(file_of(broken)));
    EXPECT_TRUE(fs::exists(file_of(invalid_utf8)));
    EXPECT_TRUE(fs::is_directory(folder() / "folder.json"));
    for (auto const& name : { id + ".JSON", id + ".json.bak", id + ".json.tmp-1234", id, std::string(".hidden") }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(folder() / name), text);
    }
}

TEST_F(RetryPending, AQueueFileCannotPointAWriteOutsideTheFolder)
{
    // A refused send makes the pass write the entry back under the id in its body, so this answer
    // would bring such a write about if the id were accepted.
    m_service->set_default(ScriptedAnswer::with_status(500));
    // Valid in every other way, with an id that would name a file two
    // folders up if it were used as it is.
    auto good = queue(1, "2025-06-01T10:05:01Z");
    auto text = read_file(file_of(good));
    auto crafted = text;
    crafted.replace(crafted.find(good), good.size(), "../../escaped");
    write_file(folder() / "crafted.json", crafted);
    // Leaves the changed copy as the only entry, so an empty folder at the end means that it was
    // dropped.
    fs::remove(file_of(good));

    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});
    EXPECT_FALSE(fs::exists(folder() / "crafted.json"));
    EXPECT_TRUE(m_service->requests().empty());
    // Two folders up from "veltis_pending" is the home folder itself.
    EXPECT_FALSE(fs::exists(m_home.path() / "escaped.json"));
    EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(RetryPending, BadAnswersKeepTheEntryForTheNextStart)
{
    struct Case {
        char const* name;
        ScriptedAnswer answer;
        bool delivered;
    };
    // The head decides: once a 2xx status has arrived the upload counts as delivered, even if the
    // body is cut or doesn't end. Sending it again would give the service the same session twice.
    std::vector<Case> cases = {
        { "a 302", ScriptedAnswer::with_status(302), false },
        { "a 500 cut mid-body", ScriptedAnswer::of_kind(ScriptedAnswer::Kind::CutBody, 500, "{\"error\":\"x\"}"), false },
        { "no answer within the time-out", ScriptedAnswer::of_kind(ScriptedAnswer::Kind::Hang), false },
        { "a 2xx head whose body is cut", ScriptedAnswer::of_kind(ScriptedAnswer::Kind::CutBody, 200, "{}"), true },
        { "a 2xx head whose body never ends", ScriptedAnswer::of_kind(ScriptedAnswer::Kind::EndlessBody, 202), true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = queue(1, "2025-06-01T10:05:01Z");
        m_service->script("/session/process", c.answer);
        EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), (RetryCounts { c.delivered ? 1u : 0u, 0 }));
        EXPECT_EQ(fs::exists(file_of(id)), !c.delivered);
        if (!c.delivered) {
            EXPECT_EQ(PendingEntry::from_json_text(read_file(file_of(id))).attempts, 2u);
        }
        // Clears the entry of a failed case, so that the next pass counts only its own. After a
        // delivery there is nothing left to remove, which isn't an error.
        fs::remove(file_of(id));
    }
}

TEST_F(RetryPending, NothingIsTouchedWhenTheServiceIsOff)
{
    // Far beyond the age limit and one attempt from the last, so a pass that looked at this entry
    // at all would remove it. An unchanged file shows that the pass stopped before the queue.
    auto id = queue(4, "2020-01-01T00:00:00Z");
    auto text = read_file(file_of(id));
    testkit::save_veltis_settings(m_service->base_url(), 2, false);
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});

    // Settings that cannot be read count as the defaults: off.
    write_file(m_home.data_dir() / "settings.json", "{ not json");
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});

    EXPECT_EQ(read_file(file_of(id)), text);
    EXPECT_TRUE(m_service->requests().empty());
}

TEST_F(RetryPending, WithoutAQueueFolderThereIsNothingToDo)
{
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});
    // Looking for entries must not create the folder.
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(RetryPending, AZeroTimeOutFailsEverySendAtOnce)
{
    testkit::save_veltis_settings(m_service->base_url(), 0);
    auto id = queue(1, "2025-06-01T10:05:01Z");
    EXPECT_EQ(pass_at("2025-06-02T00:00:00Z"), RetryCounts {});
    // The attempt is counted although nothing reached the service, so with this setting entries
    // still run out of attempts.
    EXPECT_EQ(PendingEntry::from_json_text(read_file(file_of(id))).attempts, 2u);
    EXPECT_TRUE(m_service->requests().empty());
}

TEST_F(RetryPending, TheStartUpTaskReportsOnlyWhenSomethingHappened)
{
    testkit::RecordingEmitter emitter;
    auto run = [&] {
        // Each run gets its own runtime, which is destroyed before the events are read.
        runtime::Runtime runtime;
        boost::asio::co_spawn(runtime.worker(), retry_pending_uploads(runtime::AppHandle(runtime, emitter)), boost::asio::use_future).get();
    };
    run();
    EXPECT_TRUE(emitter.events().empty());

    queue(1, "2020-01-01T00:00:00Z"); // far too old
    // The task takes no clock from the test, so entries that should be sent need the real current
    // time.
    queue(1, time_text::to_json(now()));
    queue(1, time_text::to_json(now()));
    run();
    using Event = std::pair<std::string, std::string>;
    // The payload is JSON, so the line carries its quotation marks with it.
    EXPECT_EQ(emitter.names_and_payloads(),
        (std::vector<Event> { { "session:debug", "\"[veltis:retry] sent 2 pending session(s), gave up on 1\"" } }));
    // The line belongs to no run, so it names no session.
    EXPECT_EQ(emitter.session_ids(), (std::vector<std::optional<std::string>> { std::nullopt }));
}

TEST(RetrySummary, NamesBothCounts)
{
    // Only two zeros give no line. One count above zero is enough, and the other is then written
    // as 0.
    EXPECT_EQ(retry_summary({ 0, 0 }), std::nullopt);
    EXPECT_EQ(retry_summary({ 0, 1 }), "[veltis:retry] sent 0 pending session(s), gave up on 1");
    EXPECT_EQ(retry_summary({ 12, 0 }), "[veltis:retry] sent 12 pending session(s), gave up on 0");
}
