/*
 * Checks the health probe and the HTTP client beneath it against a local fake service that records
 * what it receives. Health is a plain yes or no taken from the status in the response head, and
 * transport failures and unusable addresses count as no. Several tests compare the recorded
 * request as well as the result, because an address can be read in more than one way and still
 * seem to work. The client tests at the end build VeltisClient directly and clear the proxy
 * variables themselves, as they have no fixture.
 */
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "orvalt/core/command_args.hpp"
#include "orvalt/veltis/client.hpp"
#include "orvalt/veltis/health.hpp"
#include "testkit/fake_context_service.hpp"
#include "testkit/recording_emitter.hpp"
#include "veltis_test_support.hpp"

using namespace orvalt::veltis;
using testkit::FakeContextService;
using testkit::ScriptedAnswer;
using Kind = ScriptedAnswer::Kind;

namespace {

// Keeps the order in which the recorded headers iterate. The lists it is compared with are
// alphabetical, so they depend on that order.
std::vector<std::string> header_names(testkit::RecordedRequest const& request)
{
    std::vector<std::string> names;
    for (auto const& [name, value] : request.headers)
        names.push_back(name);
    return names;
}

class HealthTest : public testing::Test {
protected:
    void SetUp() override { testkit::clear_proxies(m_environment); }

    testkit::ScopedEnv m_environment;
    std::unique_ptr<FakeContextService> m_service = FakeContextService::start();
};

}

TEST_F(HealthTest, OnlyA2xxStatusIsHealthyAndNoRedirectIsFollowed)
{
    struct Case {
        int status;
        bool healthy;
    };
    // 299 and 300 mark the upper edge of the healthy range.
    Case const cases[] = { { 200, true }, { 204, true }, { 299, true }, { 300, false }, { 302, false },
        { 404, false }, { 500, false }, { 503, false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        auto answer = ScriptedAnswer::with_status(c.status, "{\"status\":\"ok\"}");
        // Sent with every status, so a client that followed redirects would show up as a request
        // to "/elsewhere".
        answer.headers = { { "Location", m_service->base_url() + "/elsewhere" } };
        m_service->script("/health", answer);
        EXPECT_EQ(check_veltis_health(m_service->base_url()), c.healthy);
    }
    EXPECT_EQ(m_service->requests_to("/health").size(), std::size(cases));
    EXPECT_TRUE(m_service->requests_to("/elsewhere").empty());
}

TEST_F(HealthTest, SendsABareGetToTheTrimmedBase)
{
    // All trailing slashes go, not just one, but a path in front of them stays: "/api/" becomes
    // "/api/health".
    EXPECT_TRUE(check_veltis_health(m_service->base_url() + "///"));
    EXPECT_TRUE(check_veltis_health(m_service->base_url() + "/api/"));
    auto requests = m_service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/health");
    EXPECT_EQ(requests[1].target, "/api/health");
    EXPECT_EQ(requests[0].body, "");
    // Only what libcurl always sends: no header of the program's own.
    EXPECT_EQ(header_names(requests[0]), (std::vector<std::string> { "Accept", "Host" }));
}

TEST_F(HealthTest, FailuresAnswerFalse)
{
    auto closed = FakeContextService::start();
    auto closed_url = closed->base_url();
    // Stopping the service leaves an address with a real port on which nobody listens any more.
    closed.reset();
    EXPECT_FALSE(check_veltis_health(closed_url));

    EXPECT_FALSE(check_veltis_health(""));
    // Without a scheme this parses as the scheme "localhost"; libcurl would
    // have guessed http and reached the service.
    EXPECT_FALSE(check_veltis_health("localhost:" + std::to_string(m_service->port())));
    // A scheme can't begin with a digit, so this form fails to parse at all, unlike the one above.
    EXPECT_FALSE(check_veltis_health("127.0.0.1:" + std::to_string(m_service->port())));
    EXPECT_TRUE(m_service->requests().empty());
}

TEST_F(HealthTest, AServiceThatNeverAnswersIsUnhealthyAfterTheFixedTimeOut)
{
    // The probe takes no time-out argument, so this test lasts as long as the limit built into it.
    m_service->script("/health", ScriptedAnswer::of_kind(Kind::Hang));
    EXPECT_FALSE(check_veltis_health(m_service->base_url()));
}

TEST_F(HealthTest, TheHeadIsEnoughWhenTheBodyIsSlow)
{
    // The same kind of answer gives no block in the context query, which needs the body. Here the
    // status alone decides.
    m_service->script("/health", ScriptedAnswer::of_kind(Kind::SlowBody, 200));
    EXPECT_TRUE(check_veltis_health(m_service->base_url()));
}

TEST_F(HealthTest, TheParsedHostIsTheHostConnectedTo)
{
    // libcurl alone would read "127.0.0.1:{port}\" as user name and connect
    // to example.invalid; the URL standard makes it path.
    auto url = "http://127.0.0.1:" + std::to_string(m_service->port()) + "\\@example.invalid/";
    EXPECT_TRUE(check_veltis_health(url));
    auto requests = m_service->requests();
    ASSERT_EQ(requests.size(), 1u);
    // In an http address the URL standard treats a backslash like a slash, so the path is
    // "/@example.invalid/". Its last slash is trimmed before "/health" is added.
    EXPECT_EQ(requests[0].target, "/@example.invalid/health");
}

TEST_F(HealthTest, FormsThatLibcurlAloneRefusesReachTheParsedHost)
{
    auto port = std::to_string(m_service->port());
    struct Case {
        std::string url;
        char const* target;
    };
    // The URL standard repairs these forms: it supplies missing slashes, turns backslashes round,
    // drops outer spaces and inner tabs, and counts all but the last "@" as part of the user name.
    Case const cases[] = {
        { "http:127.0.0.1:" + port, "/health" },
        { "http:\\\\127.0.0.1:" + port + "\\api", "/api/health" },
        { "  http://127.0.0.1:" + port, "/health" },
        { "http://127.0.\t0.1:" + port, "/health" },
        { "http://us@er@127.0.0.1:" + port, "/health" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        // The service is shared by the cases, so each one is measured against the count just
        // before it.
        auto before = m_service->requests().size();
        EXPECT_TRUE(check_veltis_health(c.url));
        auto requests = m_service->requests();
        EXPECT_EQ(requests.size(), before + 1);
        // The check above doesn't end the test, so this guard keeps back() from an empty list and
        // lets the other cases run.
        if (requests.size() > before) {
            EXPECT_EQ(requests.back().target, c.target);
        }
    }
}

TEST(VeltisClient, AZeroTimeOutFailsAtOnceWithoutConnecting)
{
    testkit::ScopedEnv environment;
    testkit::clear_proxies(environment);
    auto service = FakeContextService::start();
    // To libcurl a time-out of 0 means no limit, so zero can't simply be handed on. Both calls
    // below must fail with nothing recorded.
    auto client = VeltisClient::build(service->base_url(), 0);
    auto result = client.get(service->base_url() + "/health", ReadBody::No);
    EXPECT_FALSE(result.delivered());
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(client.post_json(service->base_url() + "/context/query", "{}", ReadBody::Yes).delivered());
    EXPECT_TRUE(service->requests().empty());
}

TEST(VeltisClient, PostsJsonWithoutExpectContinue)
{
    testkit::ScopedEnv environment;
    testkit::clear_proxies(environment);
    auto service = FakeContextService::start();
    // Past 1 MiB libcurl would otherwise send "Expect: 100-continue" and wait.
    std::string body = "\"" + std::string(std::size_t { 2 } * 1024 * 1024, 'x') + "\"";
    auto client = VeltisClient::build(service->base_url(), 5);
    EXPECT_TRUE(client.post_json(service->base_url() + "/session/process", body, ReadBody::No).delivered());
    auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // Comparing the complete list of names is what shows that no "Expect" header was sent.
    EXPECT_EQ(header_names(requests[0]), (std::vector<std::string> { "Accept", "Content-Length", "Content-Type", "Host" }));
}
