#include <unistd.h>

#include <gtest/gtest.h>

#include "orvalt/veltis/client.hpp"
#include "url.hpp"

using namespace orvalt::veltis;

TEST(IsLocalHost, FollowsTheUrlStandardsHostNormalisation)
{
    struct Case {
        char const* url;
        bool local;
    };
    Case const cases[] = {
        { "https://localhost:7151/", true },
        { "https://LOCALHOST:7151", true },
        { "http://LocalHost/api", true },
        { "https://127.0.0.1:7151", true },
        { "https://[::1]:7151/", true },
        { "https://[0:0::1]", true },
        { "https://[0000:0:0:0:0:0:0:1]", true },
        { "https://127.1", true },
        { "https://0x7f.0.0.1", true },
        { "https://0x7f000001", true },
        { "https://2130706433", true },
        { "https://0177.0.0.1", true },
        { "https://127.0.0.1./", true },
        { "https://%6c%6fcalhost/", true },
        { "https://\xEF\xBD\x8C\xEF\xBD\x8F\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x8C\xEF\xBD\x88\xEF\xBD\x8F\xEF\xBD\x93\xEF\xBD\x94/", true }, // full-width letters
        { "ftp://localhost", true },
        { "  https://localhost\t/  ", true },
        { "https://user:secret@localhost:1/x?y#z", true },
        { "https://evil.example@localhost/", true },
        // A backslash ends the authority of an http URL, so the host here is
        // localhost and "@evil.example" is path.
        { "https://localhost\\@evil.example/", true },
        // Forms that libcurl's own parser reads otherwise: it refuses them,
        // connects elsewhere or keeps a host text that is not the normal one.
        { "https://a@b@localhost/", true },
        { "https:localhost/", true },
        { "https:\\\\localhost/", true },
        { "https://localhost\\", true },
        { "https://local\thost/", true },
        { "https://loc%41lhost/", true },
        { "https://127.0.0.1%2e", true },
        { "https://127.0.0.0x1.", true },
        { "https://[::1%25eth0]/", false }, // a URL's host carries no zone
        { "https://[::1%eth0]/", false },
        { "https://[::127.0.0.1]", false },
        { "https://LOCALHOST\xE3\x80\x82/", false }, // an ideographic full stop is a trailing dot
        { "1http://localhost", false },
        { "https://127.0.0.2", false },
        { "https://localhost.", false },
        { "https://localhost.localdomain", false },
        { "https://localhost@evil.example/", false },
        { "https://localhost:secret@evil.example/", false },
        { "https://[::ffff:127.0.0.1]", false },
        { "https://[::2]", false },
        { "https://127.0.0.1.evil.example", false },
        { "localhost:7151", false },
        { "127.0.0.1:7151", false },
        { "//localhost/", false },
        { "", false },
        { "garbage", false },
        { "https://[::1", false },
        { "https://local host/", false },
        { "https://256.0.0.1", false },
        { "https://", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_local_host(c.url), c.local);
    }

    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    if (std::string_view(name) != "localhost") {
        EXPECT_FALSE(is_local_host(std::string("https://") + name + ":7151/"));
    }
}

TEST(ParseUrl, GivesTheNormalisedParts)
{
    using Kind = ParsedUrl::HostKind;
    struct Case {
        char const* url;
        char const* scheme;
        Kind kind;
        char const* host;
        std::optional<std::uint16_t> port;
        char const* path;
        std::optional<std::string> query;
    };
    Case const cases[] = {
        { "HTTP://Example.COM:80/a/../b/./c?q=1 2#f", "http", Kind::Domain, "example.com", {}, "/b/c", "q=1%202" },
        { "http://[0:0:0:0:0:0:0:1]:8080", "http", Kind::Ipv6, "[::1]", 8080, "/", {} },
        { "http://[2001:db8:0:0:1:0:0:1]/", "http", Kind::Ipv6, "[2001:db8::1:0:0:1]", {}, "/", {} },
        { "http://[::ffff:192.168.0.1]/", "http", Kind::Ipv6, "[::ffff:c0a8:1]", {}, "/", {} },
        { "http://192.168.257", "http", Kind::Ipv4, "192.168.1.1", {}, "/", {} },
        { "https://example.com:443/x", "https", Kind::Domain, "example.com", {}, "/x", {} },
        { "http://example.com:443/", "http", Kind::Domain, "example.com", 443, "/", {} },
        { "http://h:0065535/", "http", Kind::Domain, "h", 65535, "/", {} },
        { "http:example.com/p", "http", Kind::Domain, "example.com", {}, "/p", {} },
        { "http:\\\\localhost\\a\\b", "http", Kind::Domain, "localhost", {}, "/a/b", {} },
        { "https://localhost\\@evil.example/", "https", Kind::Domain, "localhost", {}, "/@evil.example/", {} },
        { "http://m\xC3\xBCnchen.de/", "http", Kind::Domain, "xn--mnchen-3ya.de", {}, "/", {} },
        { "http://h/%7Efoo/\xE2\x9C\x93", "http", Kind::Domain, "h", {}, "/%7Efoo/%E2%9C%93", {} },
        { "http://h/?a='b'", "http", Kind::Domain, "h", {}, "/", "a=%27b%27" },
        { "foo://LOCALHOST/x", "foo", Kind::Opaque, "LOCALHOST", {}, "/x", {} },
        { "localhost:7151", "localhost", Kind::None, "", {}, "7151", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = parse_url(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host_kind, c.kind);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
    }

    auto with_credentials = parse_url("https://us@r:p:w@host/");
    ASSERT_TRUE(with_credentials);
    EXPECT_EQ(with_credentials->username, "us%40r");
    EXPECT_EQ(with_credentials->password, "p%3Aw");
    EXPECT_EQ(with_credentials->host, "host");

    for (char const* bad : { "http://999999999999", "http://1.2.3.4.5", "http://0x100000000", "http://h:65536",
             "http://h:12a/", "http://a b", "http://xn--a.com", "http://exa%mple", "http://@/", "http://[1::2::3]",
             "http://[::1]x/", "http://", "http:///", "1http://h" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_url(bad));
    }
}

TEST(EndpointUrl, TrimsOnlyTheTrailingSlashesOfTheBase)
{
    struct Case {
        char const* base;
        std::string_view path;
        char const* endpoint;
    };
    Case const cases[] = {
        { "https://localhost:7151/", HEALTH_PATH, "https://localhost:7151/health" },
        { "http://h///", CONTEXT_QUERY_PATH, "http://h/context/query" },
        { "http://h/api/", SESSION_PROCESS_PATH, "http://h/api/session/process" },
        { "http://h//api//", HEALTH_PATH, "http://h//api/health" },
        // Plain concatenation: a query in the base ends up before the path.
        { "http://h/?x=1", HEALTH_PATH, "http://h/?x=1/health" },
        { "", HEALTH_PATH, "/health" },
        { "///", HEALTH_PATH, "/health" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(endpoint_url(c.base, c.path), c.endpoint);
    }
}
