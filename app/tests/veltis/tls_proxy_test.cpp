#include <gtest/gtest.h>

#include "orvalt/veltis/client.hpp"
#include "orvalt/veltis/health.hpp"
#include "testkit/fake_context_service.hpp"
#include "veltis_test_support.hpp"

using namespace orvalt::veltis;
using testkit::FakeContextService;

namespace {

std::unique_ptr<FakeContextService> try_start(FakeContextService::Options const& options)
{
    try {
        return FakeContextService::start(options);
    } catch (std::runtime_error const&) {
        return nullptr;
    }
}

}

TEST(VeltisTls, ASelfSignedCertificateIsAcceptedOnlyFromTheLocalHost)
{
    testkit::ScopedEnv environment;
    testkit::clear_proxies(environment);
    auto service = FakeContextService::start({ .tls = true });
    EXPECT_TRUE(check_veltis_health(service->base_url("localhost")));
    EXPECT_TRUE(check_veltis_health(service->base_url("LOCALHOST")));
    EXPECT_TRUE(check_veltis_health(service->base_url("127.0.0.1")));
    EXPECT_EQ(service->requests_to("/health").size(), 3u);

    // 127.0.0.2 is loopback too, but not a local host by name: its
    // certificate is checked, and a self-signed one fails.
    auto plain = try_start({ .tls = false, .bind_address = "127.0.0.2" });
    auto remote = try_start({ .tls = true, .bind_address = "127.0.0.2" });
    if (!plain || !remote)
        GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    EXPECT_TRUE(check_veltis_health(plain->base_url()));
    EXPECT_FALSE(check_veltis_health(remote->base_url()));
    EXPECT_TRUE(remote->requests().empty());
}

TEST(VeltisTls, TheCertificateRuleJudgesTheHostConnectedTo)
{
    testkit::ScopedEnv environment;
    testkit::clear_proxies(environment);
    auto service = FakeContextService::start({ .tls = true });
    // libcurl's own parse would keep the trailing dot and fail to read the
    // full-width letters in a non-UTF-8 locale; either would check the
    // certificate of a service the URL names as local.
    for (char const* host : { "127.0.0.1.", "%6C%6Fcalhost",
             "\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94" }) {
        SCOPED_TRACE(host);
        auto before = service->requests_to("/health").size();
        EXPECT_TRUE(check_veltis_health(service->base_url(host)));
        EXPECT_EQ(service->requests_to("/health").size(), before + 1);
    }
}

TEST(VeltisTls, TheIpv6LoopbackCountsAsLocal)
{
    testkit::ScopedEnv environment;
    testkit::clear_proxies(environment);
    auto service = try_start({ .tls = true, .bind_address = "::1" });
    if (!service)
        GTEST_SKIP() << "::1 cannot be bound here";
    EXPECT_TRUE(check_veltis_health(service->base_url()));
    EXPECT_TRUE(check_veltis_health(service->base_url("[0:0::1]")));
    // A zone is no part of a URL's host: the URL does not parse, and nothing
    // is sent.
    EXPECT_FALSE(check_veltis_health(service->base_url("[::1%25lo]")));
    EXPECT_EQ(service->requests_to("/health").size(), 2u);
}

// The proxy variables are process-wide; each test sets them through its
// guard and runs on its own.
class VeltisProxy : public testing::Test {
protected:
    void SetUp() override { testkit::clear_proxies(m_environment); }

    testkit::ScopedEnv m_environment;
    std::unique_ptr<FakeContextService> m_proxy = FakeContextService::start();
    std::unique_ptr<FakeContextService> m_service = FakeContextService::start();
};

TEST_F(VeltisProxy, UpperCaseHttpProxyCarriesPlainRequests)
{
    m_environment.set("HTTP_PROXY", m_proxy->base_url());
    // Nobody listens at the target: only the proxy can answer.
    auto target = FakeContextService::start();
    auto target_url = target->base_url();
    target.reset();

    EXPECT_TRUE(check_veltis_health(target_url));
    auto requests = m_proxy->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, target_url + "/health");
}

TEST_F(VeltisProxy, NoProxyBypassesIt)
{
    m_environment.set("HTTP_PROXY", m_proxy->base_url());
    m_environment.set("NO_PROXY", "127.0.0.1");
    EXPECT_TRUE(check_veltis_health(m_service->base_url()));
    EXPECT_EQ(m_service->requests().size(), 1u);
    EXPECT_TRUE(m_proxy->requests().empty());
}

TEST_F(VeltisProxy, AllProxyCarriesPlainRequests)
{
    m_environment.set("ALL_PROXY", m_proxy->base_url());
    EXPECT_TRUE(check_veltis_health(m_service->base_url()));
    EXPECT_EQ(m_proxy->requests().size(), 1u);
    EXPECT_TRUE(m_service->requests().empty());
}

TEST_F(VeltisProxy, HttpsProxyIsAskedToConnect)
{
    m_environment.set("HTTPS_PROXY", m_proxy->base_url());
    auto tls = FakeContextService::start({ .tls = true });
    // The recording proxy refuses to tunnel; it is enough that it was asked.
    EXPECT_FALSE(check_veltis_health(tls->base_url("localhost")));
    auto requests = m_proxy->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].target, "localhost:" + std::to_string(tls->port()));
    EXPECT_TRUE(tls->requests().empty());
}
