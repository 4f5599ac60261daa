#include "orvalt/veltis/client.hpp"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "curl_handles.hpp"
#include "url.hpp"

namespace orvalt::veltis {

using detail::EasyHandle;
using detail::HeaderList;
using detail::UrlHandle;

std::string endpoint_url(std::string_view base_url, std::string_view path)
{
    while (!base_url.empty() && base_url.back() == '/')
        base_url.remove_suffix(1);
    std::string url(base_url);
    url += path;
    return url;
}

void init_http_globals() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

// libcurl's global set-up, made by the first handle rather than in main: it
// loads and starts the TLS library, which a user without the context service
// never needs (about 5 MB of the window's memory at start-up). This libcurl
// makes its set-up safe beside running threads; the flag makes it once.
void curl_setup_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}

struct VeltisClient::Impl {
    std::uint64_t timeout_secs { 0 };
    bool accept_any_certificate { false };
    // Made when the client is built. Should that fail, each request tries
    // again with the same time-out and certificate rule rather than falling
    // back to a client without either.
    EasyHandle handle;
};

VeltisClient::VeltisClient(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
VeltisClient::VeltisClient(VeltisClient&&) noexcept = default;
VeltisClient& VeltisClient::operator=(VeltisClient&&) noexcept = default;
VeltisClient::~VeltisClient() = default;

VeltisClient VeltisClient::build(std::string_view base_url, std::uint64_t timeout_secs)
{
    auto impl = std::make_unique<Impl>();
    impl->timeout_secs = timeout_secs;
    impl->accept_any_certificate = is_local_host(base_url);
    curl_setup_once();
    impl->handle.reset(curl_easy_init());
    return VeltisClient(std::move(impl));
}

VeltisClient build_veltis_client(VeltisTarget const& target)
{
    return VeltisClient::build(target.base_url, target.timeout_secs);
}

std::uint64_t VeltisClient::timeout_secs() const { return m_impl->timeout_secs; }
bool VeltisClient::accepts_any_certificate() const { return m_impl->accept_any_certificate; }

namespace {

struct Exchange {
    CURL* handle { nullptr };
    ReadBody read_body { ReadBody::No };
    bool head_complete { false };
    long status { 0 };
    std::string body;
};

// Called once per header line, status lines and the blank line that ends a
// head included. The head of a final answer (not 1xx) is complete at its
// blank line; returning 0 there stops the transfer when the body is not
// wanted, and libcurl then reports a write error that `finish` discounts.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        exchange.head_complete = false;
        return line.size();
    }
    if (line != "\r\n" && line != "\n")
        return line.size();
    long code = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200)
        return line.size();
    exchange.head_complete = true;
    exchange.status = code;
    bool wants_body = exchange.read_body == ReadBody::Yes && code >= 200 && code <= 299;
    return wants_body ? line.size() : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    if (!exchange.head_complete || exchange.read_body == ReadBody::No)
        return 0;
    exchange.body.append(data, size * count);
    return size * count;
}

long timeout_ms(std::uint64_t secs)
{
    constexpr auto max_secs = static_cast<std::uint64_t>(LONG_MAX / 1000);
    return secs > max_secs ? LONG_MAX : static_cast<long>(secs * 1000);
}

bool is_set(char const* name)
{
    auto const* value = std::getenv(name);
    return value && *value;
}

// Hands libcurl the parts of our own parse, so that it connects to the very
// host that `is_local_host` judged; it never parses the text itself.
std::optional<UrlHandle> to_curl_url(ParsedUrl const& url)
{
    UrlHandle handle(curl_url());
    if (!handle)
        return std::nullopt;
    auto set = [&](CURLUPart part, std::string const& value) {
        return curl_url_set(handle.get(), part, value.c_str(), 0) == CURLUE_OK;
    };
    bool ok = set(CURLUPART_SCHEME, url.scheme) && set(CURLUPART_HOST, url.host) && set(CURLUPART_PATH, url.path);
    if (ok && !url.username.empty())
        ok = set(CURLUPART_USER, url.username);
    if (ok && !url.password.empty())
        ok = set(CURLUPART_PASSWORD, url.password);
    if (ok && url.port)
        ok = set(CURLUPART_PORT, std::to_string(*url.port));
    if (ok && url.query)
        ok = set(CURLUPART_QUERY, *url.query);
    if (!ok)
        return std::nullopt;
    return handle;
}

HttpResult failure(std::string error)
{
    HttpResult result;
    result.error = std::move(error);
    return result;
}

struct ClientSettings {
    std::uint64_t timeout_secs { 0 };
    bool accept_any_certificate { false };
};

// libcurl asks this while it waits, about once a second when nothing
// arrives; a non-zero answer ends the exchange.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::stop_token const*>(user)->stop_requested() ? 1 : 0;
}

HttpResult perform(ClientSettings settings, EasyHandle& easy, std::string_view url_text,
    std::optional<std::string_view> body, ReadBody read_body, std::stop_token const& stop)
{
    // libcurl reads a time-out of 0 as "none"; here it is a time-out that
    // has run out before the request could begin.
    if (settings.timeout_secs == 0)
        return failure("timed out: the time-out is 0 seconds");

    auto url = parse_url(url_text);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty())
        return failure("not an http or https URL with a host: " + std::string(url_text));
    curl_setup_once();
    auto curl_url = to_curl_url(*url);
    if (!curl_url)
        return failure("libcurl refused the URL " + std::string(url_text));

    if (!easy)
        easy.reset(curl_easy_init());
    if (!easy)
        return failure("libcurl could not make a handle");
    CURL* handle = easy.get();
    curl_easy_reset(handle);

    Exchange exchange { handle, read_body };
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers;

    curl_easy_setopt(handle, CURLOPT_CURLU, curl_url->get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect is an answer outside 2xx, never followed: with certificate
    // checks off for a local service, following one could reach a remote
    // host unverified.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl 7.88 would negotiate HTTP/2 over TLS otherwise.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms(settings.timeout_secs));
    // The local-host switch concerns the service's certificate only; a
    // proxy's certificate stays checked. It is judged on the parse whose parts
    // the transfer connects with, never on a second reading of the text.
    if (settings.accept_any_certificate && is_local_host(*url)) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // libcurl never reads the upper-case HTTP_PROXY (a defence for CGI
    // programs, which this is not), so it is passed on here; NO_PROXY still
    // applies, since CURLOPT_NOPROXY stays unset.
    if (url->scheme == "http" && !is_set("http_proxy") && is_set("HTTP_PROXY"))
        curl_easy_setopt(handle, CURLOPT_PROXY, std::getenv("HTTP_PROXY"));
    // A proxy's answer to CONNECT must not pass for the service's head.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    if (stop.stop_possible()) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    if (body) {
        // "Expect:" removes libcurl's own Expect: 100-continue for bodies
        // over 1 MiB, which would wait for a 100 answer first.
        if (!headers.append("Content-Type: application/json") || !headers.append("Expect:"))
            return failure("libcurl could not allocate the request headers");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    CURLcode code = curl_easy_perform(handle);
    // The handle keeps its connections for the client's next request, but
    // no pointer into this frame.
    curl_easy_reset(handle);

    HttpResult result;
    result.status = exchange.head_complete ? exchange.status : 0;
    bool body_wanted = read_body == ReadBody::Yes && result.status >= 200 && result.status <= 299;
    bool complete = exchange.head_complete && (!body_wanted || code == CURLE_OK);
    if (complete) {
        if (body_wanted)
            result.body = std::move(exchange.body);
        return result;
    }
    result.error = curl_easy_strerror(code);
    if (error_text[0] != '\0')
        result.error += std::string(": ") + error_text;
    return result;
}

}

HttpResult VeltisClient::get(std::string_view url, ReadBody read_body)
{
    return perform({ m_impl->timeout_secs, m_impl->accept_any_certificate }, m_impl->handle, url, std::nullopt, read_body, {});
}

HttpResult VeltisClient::post_json(std::string_view url, std::string_view body, ReadBody read_body, std::stop_token stop)
{
    return perform({ m_impl->timeout_secs, m_impl->accept_any_certificate }, m_impl->handle, url, body, read_body, stop);
}

}
